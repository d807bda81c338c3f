// provisioning_app's key store: key files "/persist/data/prov/<id>" in the
// secure file system, each a big-endian attribute word followed by the key
// data, and the commands that import, export, create and delete them and
// use them without letting them leave the app: symmetric ciphers in steps,
// HMAC-SHA256 and RSA with PKCS#1 v1.5 padding.
//
// Attribute bit 0 lets a key be exported; bit 1 makes every command that
// touches the key refuse unless the device's secure state is locked.
#ifndef APPS_PROVISIONING_PROV_KEYS_H_
#define APPS_PROVISIONING_PROV_KEYS_H_

#include <stdint.h>

constexpr uint32_t PROV_KEY_MAX_ID = 9999;
constexpr uint32_t PROV_KEY_MAX_FILE = 2048;
constexpr uint32_t PROV_KEY_MAX_IMPORT = 2000;
constexpr uint32_t PROV_KEY_MAX_CREATE = 256;
constexpr uint32_t PROV_KEY_CONTEXTS = 10;
constexpr uint32_t PROV_KEY_ATTR_EXPORTABLE = 1;
constexpr uint32_t PROV_KEY_ATTR_LOCKED = 2;
constexpr uint32_t PROV_RSA_MAX_PLAIN = 245;
constexpr uint32_t PROV_RSA_MAX_CIPHER = 256;
constexpr char PROV_KEY_DIR[] = "/persist/data/prov/";

extern "C" {

// Each answers the command's result code; outputs go through the pointers.
uint32_t Prov_ImportKey(uint32_t key_id, uint32_t attributes, uint32_t length, const uint8_t* data);
uint32_t Prov_ExportKey(uint32_t key_id, uint8_t* out, uint32_t* length);  // out: 2048 bytes
uint32_t Prov_CreateKey(uint32_t key_id, uint32_t attributes, uint32_t length);
uint32_t Prov_DeleteKey(uint32_t key_id);
uint32_t Prov_Sym_Init(uint32_t key_id, uint32_t handle, uint32_t cipher, const uint8_t* iv,
                       uint32_t iv_length, uint32_t mode, uint32_t padding);
uint32_t Prov_Sym_Update(uint32_t handle, const uint8_t* in, uint32_t length, uint32_t direction,
                         uint8_t* out, uint32_t* out_length);
uint32_t Prov_Sym_End(uint32_t handle);
uint32_t Prov_Hmac_Init(uint32_t handle);
uint32_t Prov_Hmac_Update(uint32_t key_id, uint32_t handle, const uint8_t* data, uint32_t length);
uint32_t Prov_Hmac_End(uint32_t handle, uint8_t* mac, uint32_t* mac_length);
// `out` holds 256 bytes; *out_length receives the ciphertext length.
uint32_t Prov_RSA_Encrypt(uint32_t key_id, const uint8_t* plain, uint32_t length, uint32_t padding,
                          uint32_t key_type, uint32_t out_size, uint8_t* out, uint32_t* out_length);
// `out` holds 245 bytes. A ciphertext whose padding does not check answers
// like a good one, with a message derived from the key and the ciphertext
// in place of the plaintext, and takes the same time.
uint32_t Prov_RSA_Decrypt(uint32_t key_id, const uint8_t* cipher, uint32_t length, uint32_t padding,
                          uint32_t key_type, uint32_t out_size, uint8_t* out, uint32_t* out_length);

// 1 when every context of the kind is taken (0 symmetric, 1 HMAC).
uint32_t prov_keys_all_in_use(uint32_t hmac);
// Frees every context (the app's end or a reload).
void prov_keys_release(void);

}  // extern "C"

#endif  // APPS_PROVISIONING_PROV_KEYS_H_

// The kernel's client of the normal world's file system (listener 10): open,
// read, write, close, remove, status, make-directory and rename commands
// written at the start of the listener's shared buffer, the answer read back
// from the same buffer. All fields are little-endian; paths travel in
// zero-terminated 256-byte fields. Only the version counters use it.
#ifndef SECURE_SECURITY_KERNEL_FS_H_
#define SECURE_SECURITY_KERNEL_FS_H_

#include <stddef.h>
#include <stdint.h>

constexpr uint32_t TZBSP_FS_LISTENER_ID = 10;

// Command numbers.
constexpr uint32_t TZBSP_FS_CMD_OPEN = 0x202, TZBSP_FS_CMD_READ = 0x207, TZBSP_FS_CMD_WRITE = 0x208,
                   TZBSP_FS_CMD_CLOSE = 0x209, TZBSP_FS_CMD_REMOVE = 0x20B,
                   TZBSP_FS_CMD_FSTAT = 0x20D, TZBSP_FS_CMD_MKDIR = 0x20F,
                   TZBSP_FS_CMD_RENAME = 0x216;

// A path field; the largest data chunk of one read or write command.
constexpr uint32_t TZBSP_FS_PATH_FIELD = 256;
constexpr uint32_t TZBSP_FS_MAX_DATA = 20000;
// The status record, and where in it the 64-bit file size lies.
constexpr uint32_t TZBSP_FS_STAT_SIZE = 96;
constexpr uint32_t TZBSP_FS_STAT_FILE_SIZE_AT = 44;

// The normal world's Linux open flags as they are passed on: read-write,
// create and data-synchronised writes; the same with truncate.
constexpr uint32_t TZBSP_FS_OPEN_READ = 0x1042;
constexpr uint32_t TZBSP_FS_OPEN_WRITE = 0x1242;

extern "C" {

// A descriptor, -1, or a non-zero exchange result.
int tzbsp_fs_open(const char* path, uint32_t flags);
// Bytes moved (fewer than count when the normal world stops early), or -1.
int tzbsp_fs_read(int fd, uint8_t* buffer, uint32_t count);
int tzbsp_fs_write(int fd, const uint8_t* buffer, uint32_t count);
// The listener's result, a non-zero exchange result, or -1.
int tzbsp_fs_close(int fd);
int tzbsp_fs_remove(const char* path);
int tzbsp_fs_fstat(int fd, uint8_t* record);
int tzbsp_fs_mkdir(const char* path, uint32_t mode);
int tzbsp_fs_rename(const char* old_path, const char* new_path);

}  // extern "C"

#endif  // SECURE_SECURITY_KERNEL_FS_H_

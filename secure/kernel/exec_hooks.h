// The start-up chains' hooks into the extension code's callback record (set
// through service class 1), kept apart from service_classes.h so that the
// chains' code needs none of the object-call types.
#ifndef SECURE_KERNEL_EXEC_HOOKS_H_
#define SECURE_KERNEL_EXEC_HOOKS_H_

extern "C" {

// The warm chain's hook for a returning CPU: the warm-boot callback, when
// the extension code set one.
void tzbsp_exec_warm_hook(void);
// The power-collapse hook: the power-collapse callback, when set, then a
// clean and invalidate of the data cache once the environment has started
// (its state word is non-zero).
void tzbsp_exec_pc_hook(void);

}  // extern "C"

#endif  // SECURE_KERNEL_EXEC_HOOKS_H_

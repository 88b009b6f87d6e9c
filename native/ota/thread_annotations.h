#pragma once

// Clang's thread-safety analysis, where the compiler has it; elsewhere the
// annotations still document which lock guards what.
#if defined(__clang__) && __has_attribute(guarded_by)
#define ZQ_GUARDED_BY(x) __attribute__((guarded_by(x)))
#define ZQ_PT_GUARDED_BY(x) __attribute__((pt_guarded_by(x)))
#else
#define ZQ_GUARDED_BY(x)
#define ZQ_PT_GUARDED_BY(x)
#endif

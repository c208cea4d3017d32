#pragma once
// The x86 vector intrinsics, where the compiler offers them; INFER_X86 marks
// the code that uses them (each such kernel also has a portable form).

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define INFER_X86 1
#endif

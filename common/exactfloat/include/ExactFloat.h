// Include FIRST in every source whose float results are compared bit for bit (reference vectors,
// reference maps, the scalar oracle of the vector lanes): it turns floating-point contraction off
// for the rest of the translation unit, so that a * b + c always rounds twice and never becomes a
// fused multiply-add, whatever -ffp-contract the build passes (compilers for aarch64 fuse by
// default). The targets of these sources also pass -ffp-contract=off; this keeps the guarantee
// with the source when it is compiled elsewhere.
//
// GCC ignores "#pragma STDC FP_CONTRACT"; its optimize pragma works, but only for functions
// defined after it, and GCC does not inline a function with other optimize settings into one
// under the pragma. Hence "first": then every function of the unit, the standard library's and
// Highway's inline functions included, is defined under the same settings. Highway's per-target
// push_options/pop_options pairs save and restore these settings, so its lanes keep them.
//
// Clang honours the standard pragma, except under -ffp-contract=fast, which ignores every pragma:
// there only the target's own -ffp-contract=off helps.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

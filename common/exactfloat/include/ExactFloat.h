// Include FIRST in every source whose float results are compared bit for bit (reference vectors,
// reference maps, the scalar oracles of the vector lanes): it turns floating-point contraction off
// for the rest of the translation unit, so that a * b + c always rounds twice and never becomes a
// fused multiply-add (compilers for aarch64 fuse by default). The targets of these sources also
// pass -ffp-contract=off; the pragma keeps the guarantee with the source wherever it is compiled.
//
// GCC ignores "#pragma STDC FP_CONTRACT"; its optimize pragma works, even against a global
// -ffp-contract=fast, but only for functions defined after it: an inline function of a header
// included earlier keeps the command line's setting wherever it is not inlined. Hence "first":
// then every function of the unit, the standard library's and Highway's included, is defined
// under the pragma. Highway's per-target push_options/pop_options pairs save and restore it, so
// its lanes keep it too. Only sources include this file, never a header: GCC does not inline a
// function defined under the pragma into a caller without it.
//
// Clang honours the standard pragma, except under -ffp-contract=fast, which ignores every pragma:
// there only the target's own -ffp-contract=off helps.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

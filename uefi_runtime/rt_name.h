#pragma once
// The runtime's C functions are written once and built under two names: their
// C names in the image, and with an "rt_" prefix in the host build, so host
// tests run them next to the platform's C library without replacing it.
// Every caller (runtime, framework, exclusion manager) names them through
// RT_C so that host tests see exactly what the image does.

#if defined(VYN_IMAGE_BUILD)
#define RT_C(name) name
#else
#define RT_C(name) rt_##name
#endif

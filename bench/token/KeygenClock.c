/* A PKCS#11 module that forwards every call to SoftHSM2 (or the module named
 * by KEYGEN_CLOCK_TARGET) and adds up the time spent inside
 * C_GenerateKeyPair, so that a benchmark can split a whole token road into
 * key generation and the rest. The product and its floor both load it: the
 * one extra indirection is the same on both sides. */
#include <dlfcn.h>
#include "base/Pkcs11Api.h"
#include <stdlib.h>
#include <time.h>

static CK_FUNCTION_LIST g_list;
static CK_FUNCTION_LIST* g_target;
static unsigned long long g_nanoseconds;
static unsigned long long g_cpuNanoseconds;

static unsigned long long Now(clockid_t clock)
{
    struct timespec t;
    clock_gettime(clock, &t);
    return (unsigned long long)t.tv_sec * 1000000000ull + (unsigned long long)t.tv_nsec;
}

static CK_RV TimedGenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                                  CK_ATTRIBUTE_PTR publicTemplate, CK_ULONG publicCount,
                                  CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                                  CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey)
{
    unsigned long long start = Now(CLOCK_MONOTONIC), cpuStart = Now(CLOCK_THREAD_CPUTIME_ID);
    CK_RV rv = g_target->C_GenerateKeyPair(session, mechanism, publicTemplate, publicCount, privateTemplate,
                                           privateCount, publicKey, privateKey);
    g_nanoseconds += Now(CLOCK_MONOTONIC) - start;
    g_cpuNanoseconds += Now(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    return rv;
}

/* Time spent inside C_GenerateKeyPair since the module was loaded: elapsed,
 * and processor time of the calling threads. */
__attribute__((visibility("default"))) unsigned long long keygen_clock_nanoseconds(void)
{
    return g_nanoseconds;
}

__attribute__((visibility("default"))) unsigned long long keygen_clock_cpu_nanoseconds(void)
{
    return g_cpuNanoseconds;
}

__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    if (!list)
        return CKR_ARGUMENTS_BAD;
    if (!g_target) {
        const char* path = getenv("KEYGEN_CLOCK_TARGET");
        void* library = dlopen(path && *path ? path : "/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_LOCAL);
        CK_C_GetFunctionList get = library ? (CK_C_GetFunctionList)dlsym(library, "C_GetFunctionList") : NULL;
        if (!get || get(&g_target) != CKR_OK || !g_target)
            return CKR_GENERAL_ERROR;
        g_list = *g_target;
        g_list.C_GenerateKeyPair = TimedGenerateKeyPair;
    }
    *list = &g_list;
    return CKR_OK;
}

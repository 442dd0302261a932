/*
 * Hands out TOMELY_VERSION through C linkage, so its symbol stays unmangled.
 */
#include "ZRFoundation/ZRFoundation.h"

extern "C" const char* ZRFoundationVersionString()
{
    return TOMELY_VERSION;
}

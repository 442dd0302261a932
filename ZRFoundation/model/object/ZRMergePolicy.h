#pragma once

#include <QtGlobal>

// How a merge treats one incoming value of a stored object's column. Any other
// number takes nothing.
enum ZRMergePolicy : qint64 {
    // Taken only when the object has no value for the column.
    ZRMergePolicyFillEmpty = 0,
    // Always taken.
    ZRMergePolicyOverwrite = 1,
    // Taken only when the object already has a value for the column.
    ZRMergePolicyReplaceExisting = 2,
    // Taken always; a merge from another object first resets the receiver.
    ZRMergePolicyResetAndOverwrite = 3,
};

// 99 asks for no merge; a merge takes nothing under any number it does not
// know either.
inline bool ZRMergePolicyMergesNothing(ZRMergePolicy policy)
{
    return policy < ZRMergePolicyFillEmpty || policy > ZRMergePolicyResetAndOverwrite;
}

// Names in the element tree.
#include "ZRFoundation/citations/ZRCSLElement.h"

void ZRCSLElement::appendNamesToString(ZRCSLStyledText&)
{
    // Names rendering is not written yet; until it is, names nodes add no
    // text of their own (their prefix and suffix are still joined).
}

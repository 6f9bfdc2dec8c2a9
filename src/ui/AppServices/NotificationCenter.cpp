/*
 * Creates the shared notification center on its first use.
 */
#include "NotificationCenter.h"

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

/*
 * Looks up the application's single hub through SharedInstance, under the name "NotificationHub".
 */
#include "NotificationHub.h"

#include "SharedInstance.h"

NotificationHub &NotificationHub::shared()
{
    return SharedInstance<NotificationHub>::get("NotificationHub");
}

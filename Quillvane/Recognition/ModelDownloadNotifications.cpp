/*
 * Returns the one notification object, built on first use and shared by all callers.
 */
#include "ModelDownloadNotifications.h"

ModelDownloadNotifications &ModelDownloadNotifications::instance()
{
    static ModelDownloadNotifications notifications;
    return notifications;
}

#pragma once

#include "Recognition/VerifiedFileDownload.h"

#include <functional>

// Lets a test act between a download's open of the partial file and its lock on it, where another process's download
// may end, rather than hoping the other process lands there by timing.
class VerifiedFileDownloadTestAccess
{
public:
    static void setAfterOpen(VerifiedFileDownload &download, std::function<void()> hook)
    {
        download.m_afterOpen = std::move(hook);
    }
};

#pragma once

#include "Services/APIConfigurationManager.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

// Waits for the key statuses that a configuration made just now reads from its secret store, off the main thread.
// To be called before the test runs the event loop after making it, or the load may have passed already.
inline ::testing::AssertionResult statusesLoaded(APIConfigurationManager &configuration)
{
    QSignalSpy loaded(&configuration, &APIConfigurationManager::statusesLoaded);
    if (loaded.wait(10000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the key statuses were not loaded";
}

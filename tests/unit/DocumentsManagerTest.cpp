/*
 * Checks where the documents manager puts its folders under the temporary data home, with a set
 * identifier and with an empty one, and that it creates none of them. It also checks that an
 * installed shared instance is the installed object and is already set up, and that recordings and
 * models sit inside the default application folder.
 */
#include "Services/DocumentsManager.h"
#include "Platform/AppFolder.h"
#include "Platform/SharedInstance.h"
#include "support/TemporaryEnvironment.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

TEST(DocumentsManagerTest, FoldersFollowTheDataHomeAndIdentifierAndAreNotCreated)
{
    TemporaryEnvironment env;
    // An empty identifier falls back to the default folder name, so both branches of the name
    // choice are covered.
    for (const QString &identifier : {QStringLiteral("com.example.Test"), QString()}) {
        AppFolder::setBundleIdentifier(identifier);
        const QString expectedName = identifier.isEmpty() ? QStringLiteral("com.fernwickhollow.parlomint") : identifier;
        DocumentsManager manager;
        EXPECT_TRUE(manager.isSetupComplete());
        EXPECT_EQ(manager.documentsURL().toLocalFile(), env.dataHome() + "/" + expectedName);
        EXPECT_EQ(manager.transcriptionsURL().toLocalFile(), env.dataHome() + "/" + expectedName + "/transcriptions");
        EXPECT_FALSE(QDir(manager.documentsURL().toLocalFile()).exists());
    }
    // The identifier is reset so that later tests see the default folder.
    AppFolder::setBundleIdentifier({});
}

TEST(DocumentsManagerTest, SharedInstanceIsCompleteWhenHandedOut)
{
    DocumentsManager manager;
    const SharedInstance<DocumentsManager>::Installation installation(manager);
    EXPECT_TRUE(DocumentsManager::shared().isSetupComplete());
    EXPECT_EQ(&DocumentsManager::shared(), &manager);
}

TEST(AppFolderTest, RecordingsAndModelsLieInsideTheApplicationFolder)
{
    TemporaryEnvironment env;
    EXPECT_EQ(AppFolder::recordingsPath(), env.dataHome() + "/com.fernwickhollow.parlomint/recordings");
    EXPECT_EQ(AppFolder::modelsPath(), env.dataHome() + "/com.fernwickhollow.parlomint/Models");
}

} // namespace

#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

// Files tests leave behind for people to look at (screenshots): in $QUILLVANE_TEST_ARTIFACTS, else in
// "test-artifacts" in the build folder.
namespace TestArtifacts {

QString directory();
// Saves the image as <name>.png; fails with the path when it cannot be written.
::testing::AssertionResult saveImage(const QImage &image, const QString &name);

// The image shows something: it is not empty and not (nearly) a single colour. At least `minimumShare` of its
// pixels must differ clearly from the most common colour, the background.
::testing::AssertionResult hasContent(const QImage &image, double minimumShare = 0.01);

} // namespace TestArtifacts

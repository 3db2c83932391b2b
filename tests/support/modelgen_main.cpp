/*
 * Writes one generated model file from the command line: reads an optional --seed, checks the kind
 * against ModelGenerator::kinds() and hands the rest to ModelGenerator::writeModel, exiting with 0
 * on success, 1 when writing fails and 2 on bad usage.
 */
#include "ModelGenerator.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage(const char *problem)
{
    // A null problem prints only the usage text, as for --help.
    if (problem)
        std::fprintf(stderr, "qv-modelgen: %s\n", problem);
    std::fprintf(stderr, "usage: qv-modelgen <kind> <out-path> [--seed N]\nkinds: %s\n",
                 qPrintable(ModelGenerator::kinds().join(QStringLiteral(", "))));
    return 2;
}

} // namespace

// Writes one generated model file, for benchmarks and for poking at the recogniser tools by hand.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))) {
        usage(nullptr);
        return 0;
    }

    quint32 seed = 1;
    if (const qsizetype at = args.indexOf(QStringLiteral("--seed")); at >= 0) {
        bool ok = false;
        // Without --seed the seed stays 1; a trailing --seed with no value leaves ok false and
        // fails as usage.
        seed = at + 1 < args.size() ? args.at(at + 1).toUInt(&ok) : 0;
        if (!ok)
            return usage("--seed needs an unsigned 32-bit number");
        // Drops the flag and its value, so "gen out --seed 7" leaves exactly the kind and the
        // path.
        args.remove(at, 2);
    }
    if (args.size() != 2)
        return usage("expected a kind and an output path");
    if (!ModelGenerator::kinds().contains(args.at(0)))
        return usage(qPrintable(QStringLiteral("unknown kind '%1'").arg(args.at(0))));

    QString error;
    if (!ModelGenerator::writeModel(args.at(0), args.at(1), seed, &error)) {
        std::fprintf(stderr, "qv-modelgen: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

#pragma once

#include "Shell/SoundManager.h"

#include <QFileInfo>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Players that count instead of making sound, keyed by file name ("Morse.wav"). They are ready at once, unless the
// test makes a file unplayable (no player) or undecodable (a player whose preparation fails).
class FakeSoundPlayers
{
public:
    struct Record
    {
        int plays = 0;
        double volume = 1.0;
    };

    SoundManager::PlayerFactory factory()
    {
        return [state = m_state](const QString &path) -> std::unique_ptr<SoundManager::Player> {
            const QString name = QFileInfo(path).fileName();
            if (state->refused.contains(name))
                return nullptr;
            state->records[name] = Record{};
            return std::make_unique<Player>(state, name);
        };
    }

    void refuse(const QString &name) { m_state->refused.insert(name, true); }
    // The player is made, but preparing it fails.
    void failDecoding(const QString &name) { m_state->undecodable.insert(name, true); }
    bool made(const QString &name) const { return m_state->records.contains(name); }
    int plays(const QString &name) const { return m_state->records.value(name).plays; }
    double volume(const QString &name) const { return m_state->records.value(name).volume; }

private:
    struct State
    {
        QHash<QString, Record> records;
        QHash<QString, bool> refused;
        QHash<QString, bool> undecodable;
    };
    struct Player : SoundManager::Player
    {
        Player(std::shared_ptr<State> state, QString name)
            : state(std::move(state))
            , name(std::move(name))
        {
        }
        void prepare(std::function<void(std::optional<QString>)> done) override
        {
            if (state->undecodable.contains(name))
                done(name + QStringLiteral(" can't be decoded"));
            else
                done(std::nullopt);
        }
        void setVolume(double volume) override { state->records[name].volume = volume; }
        void play() override { ++state->records[name].plays; }

        std::shared_ptr<State> state;
        QString name;
    };

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

#pragma once

#include <QMetaType>
#include <QString>

// The state of one service's key, as the preferences window shows it.
class APIConfigurationStatus
{
public:
    // keyringLocked: a key may be stored, but in a keyring that is locked, so it could not be read.
    enum class Kind { notConfigured, configured, testing, testSuccess, testFailure, keyringLocked };

    static constexpr const char *kInvalidKeyMessage = "Invalid API key";
    static constexpr const char *kSaveFailedMessage = "Failed to save key";

    APIConfigurationStatus() = default;
    static APIConfigurationStatus notConfigured() { return APIConfigurationStatus(Kind::notConfigured); }
    static APIConfigurationStatus configured() { return APIConfigurationStatus(Kind::configured); }
    static APIConfigurationStatus testing() { return APIConfigurationStatus(Kind::testing); }
    static APIConfigurationStatus testSuccess() { return APIConfigurationStatus(Kind::testSuccess); }
    static APIConfigurationStatus keyringLocked() { return APIConfigurationStatus(Kind::keyringLocked); }
    static APIConfigurationStatus testFailure(const QString &message)
    {
        return APIConfigurationStatus(Kind::testFailure, message);
    }

    Kind kind() const { return m_kind; }
    // Only a failure carries one.
    QString message() const { return m_message; }
    // A key is stored and was not found wanting: configured, or a test just passed.
    bool countsAsConfigured() const { return m_kind == Kind::configured || m_kind == Kind::testSuccess; }

    friend bool operator==(const APIConfigurationStatus &a, const APIConfigurationStatus &b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::testFailure || a.m_message == b.m_message);
    }
    friend bool operator!=(const APIConfigurationStatus &a, const APIConfigurationStatus &b) { return !(a == b); }

private:
    explicit APIConfigurationStatus(Kind kind, const QString &message = {})
        : m_kind(kind)
        , m_message(message)
    {
    }

    Kind m_kind = Kind::notConfigured;
    QString m_message;
};

Q_DECLARE_METATYPE(APIConfigurationStatus)

/*
 * Builds the privacy policy from a fixed list of titled sections and hands that list, with the
 * title, to LegalTextView, which lays them out and adds Done. policySections is static and builds
 * the same list on every call. That lets the constructor call it in the base initializer, before
 * the object exists, and lets other code read the text without creating a view. The contact lines
 * are filled in from LegalContact each time the list is built.
 */
#include "PrivacyPolicyView.h"

#include "LegalContact.h"

// The title given here becomes both the sheet's window title and the bar's heading. dismiss is
// moved into the base, which calls it when Done is pressed. If dismiss is left at its empty
// default, Done does nothing, because the base checks for an empty function before calling it.
PrivacyPolicyView::PrivacyPolicyView(std::function<void()> dismiss, QWidget *parent)
    : LegalTextView(QStringLiteral("Privacy Policy"), policySections(), std::move(dismiss), parent)
{
    // The object name lets this view be found with findChild or styled by a style sheet.
    setObjectName(QStringLiteral("privacyPolicyView"));
}

// The list order is the display order, from top to bottom. Bodies are plain text, because the base
// shows each one with Qt::PlainText and word wrap. Each \n therefore becomes a line break, the
// bullet and cross marks are ordinary characters, and nothing is read as markup or turned into a
// link. Long bodies are fine: labels grow taller to fit, and the document scrolls.
QList<LegalTextView::Section> PrivacyPolicyView::policySections()
{
    // Two bodies carry placeholders. The data-controller section has only %1, filled by a single
    // arg call. The contact section has %1 and %2, filled by one multi-argument arg that replaces
    // both in a single pass. Because of that single pass, text inside the first value can never be
    // taken for the second placeholder. To add a section, add one more title-and-body pair at the
    // place it should appear.
    return {
        {QStringLiteral("Introduction"),
         QStringLiteral("We are committed to protecting your privacy. This policy explains what information the "
                        "Quillvane application for Linux collects, how it is used and how it is safeguarded.")},
        {QStringLiteral("Information We Collect"),
         QStringLiteral("Audio Data:\n"
                        "• Your recordings are processed only on your computer and are never uploaded\n"
                        "• They are stored in ~/.local/share/com.quillvane.Quillvane/recordings (under "
                        "$XDG_DATA_HOME when that is set)\n"
                        "• You can delete them at any time: the Storage section of the preferences opens their "
                        "folder, and Auto Clean deletes each one after its transcription\n\n"
                        "API Keys:\n"
                        "• Your DeepL and Anthropic API keys are stored encrypted in your desktop's secret service "
                        "(the system keyring, such as GNOME Keyring or KWallet)\n"
                        "• We never have access to them\n"
                        "• They are used only for the requests Quillvane makes from your computer\n\n"
                        "Application Data:\n"
                        "• Your settings and preferences\n"
                        "• Basic usage statistics (words dictated, audio time and time saved)\n"
                        "• Both are stored only on your computer, in ~/.config/com.quillvane.Quillvane.conf")},
        {QStringLiteral("Information We Do NOT Collect"),
         QStringLiteral("❌ Personal identification information\n"
                        "❌ E-mail addresses or contact information\n"
                        "❌ Location data\n"
                        "❌ Browsing history\n"
                        "❌ Device identifiers: the translation relay receives only a random identifier of your "
                        "installation, made for it, when you use it\n"
                        "❌ Analytics or tracking data")},
        {QStringLiteral("How We Use Your Information"),
         QStringLiteral("• Transcription: runs entirely on your computer\n"
                        "• Translation: when you turn it on, the dictated text and the target language are sent to "
                        "the DeepL API with your own key, or, when it is in use instead, to the Quillvane translation "
                        "relay together with the random identifier of your installation, which the relay uses to "
                        "count its daily quota\n"
                        "• AI enhancement: when you turn it on, the dictated text is sent to the Anthropic API with "
                        "your own key\n"
                        "• Preferences and settings: stored on your computer")},
        {QStringLiteral("Data Security"),
         QStringLiteral("• API keys are encrypted by your desktop's secret service\n"
                        "• Audio is processed entirely on your computer\n"
                        "• Every request to DeepL, Anthropic or the translation relay uses HTTPS\n"
                        "• We never share your data with other parties")},
        {QStringLiteral("Third-Party Services"),
         QStringLiteral("Quillvane works with:\n"
                        "• The DeepL API, for translation, with your own key\n"
                        "• The Anthropic API, for AI enhancement, with your own key\n"
                        "• Hugging Face, from which a speech model is downloaded when you ask for it or the first "
                        "time an engine needs it (it sees the request, as any web server does)\n"
                        "• The update address, when you set one: Quillvane reads from it once a day whether a newer "
                        "version exists, and sends nothing else\n\n"
                        "These services have their own privacy policies, which we recommend you read:\n"
                        "• DeepL: https://www.deepl.com/privacy\n"
                        "• Anthropic: https://www.anthropic.com/legal/privacy\n"
                        "• Hugging Face: https://huggingface.co/privacy")},
        {QStringLiteral("Your Rights"),
         QStringLiteral("• You can see your stored preferences in the application\n"
                        "• You can delete your API keys and the application's data at any time\n"
                        "• You control what is processed and what is stored")},
        {QStringLiteral("GDPR Compliance (European Users)"),
         QStringLiteral("If you live in the European Economic Area, the General Data Protection Regulation gives "
                        "you these rights:\n"
                        "• Access: we hold no data about you on our servers; ask us by e-mail and we will confirm "
                        "it\n"
                        "• Portability: your settings and statistics are ordinary files on your computer, which you "
                        "can copy\n"
                        "• Objection: you can stop using the application at any time\n"
                        "• Rectification: you can correct any of your data in the application\n\n"
                        "Data controller: the maker of Quillvane, %1\n\n"
                        "Legal basis: performance of the contract and our legitimate interest in the functioning of "
                        "the application. Personal data are processed as the regulation requires.")
             .arg(LegalContact::email)},
        {QStringLiteral("Data Retention"),
         QStringLiteral("• API keys: until you delete them\n"
                        "• Audio files: on your computer until you delete them, or deleted after transcription "
                        "when Auto Clean is on\n"
                        "• Preferences: on your computer until you reset the application")},
        {QStringLiteral("Children's Privacy"),
         QStringLiteral("Quillvane is not meant for children under 13, and we do not knowingly collect any "
                        "information from children.")},
        {QStringLiteral("Changes to This Policy"),
         QStringLiteral("We may change this policy. We announce changes by updating its \"Last Updated\" date.")},
        {QStringLiteral("Contact Us"),
         QStringLiteral("If you have questions about this Privacy Policy, contact us:\n"
                        "Email: %1\n"
                        "Website: %2")
             .arg(LegalContact::email, LegalContact::website)},
    };
}

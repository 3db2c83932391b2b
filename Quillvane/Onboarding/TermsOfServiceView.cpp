/*
 * Supplies the terms of service to LegalTextView as a list of titled sections, under the heading
 * "Terms of Service", together with the dismiss function the view is given. termsSections builds
 * the text anew on each call and fills in the contact details from LegalContact.
 */
#include "TermsOfServiceView.h"

#include "LegalContact.h"

// The dismiss function is moved into the base view and may be empty, which is the header's
// default.
TermsOfServiceView::TermsOfServiceView(std::function<void()> dismiss, QWidget *parent)
    : LegalTextView(QStringLiteral("Terms of Service"), termsSections(), std::move(dismiss), parent)
{
    // The object name lets QObject::findChild find this view, and a style sheet select it.
    setObjectName(QStringLiteral("termsOfServiceView"));
}

// Static, so the sections can be read without making a view. The titles carry their own numbers,
// so the order of the list and the numbering are kept in step by hand.
QList<LegalTextView::Section> TermsOfServiceView::termsSections()
{
    // The sections show in the order listed here. Line breaks and "•" bullets are written into
    // each text, so the layout of a section's body comes from the string itself. Section 4 holds
    // the "Lawful Use" lines, and its subsections start at 4.2. The recordings folder named in 4.4
    // is literal text, not taken from AppFolder, so a change there does not change it. Only the
    // contact section is filled in, with %1 and %2 replaced by LegalContact::email and
    // LegalContact::website through a single two-argument arg call.
    return {
        {QStringLiteral("1. Acceptance of Terms"),
         QStringLiteral("By downloading, installing or using Quillvane, you accept these Terms of Service. If you do "
                        "not accept them, do not use Quillvane.")},
        {QStringLiteral("2. Description of Service"),
         QStringLiteral("Quillvane provides:\n"
                        "• Voice-to-text transcription with AI speech recognition that runs on your computer\n"
                        "• Translation of the dictated text through DeepL, with your own API key or through the "
                        "Quillvane translation relay, when you turn translation on\n"
                        "• AI text enhancement through Anthropic's Claude, with your own API key, when you turn it "
                        "on\n"
                        "• Support for many spoken languages\n"
                        "• Customisable shortcuts and features")},
        {QStringLiteral("4. User Responsibilities"),
         QStringLiteral("Lawful Use:\n"
                        "• Use Quillvane only for lawful purposes\n"
                        "• Do not use Quillvane for any illegal or unauthorised purpose\n"
                        "• Do not reverse engineer Quillvane\n"
                        "• Do not distribute or modify Quillvane or create derivative works of it\n"
                        "• Do not use Quillvane in any way that breaks a law or regulation")},
        {QStringLiteral("4.2 API Usage"),
         QStringLiteral("If you use DeepL or Anthropic through Quillvane:\n"
                        "• You are responsible for your own API keys, for what you use them for and for what that "
                        "costs\n"
                        "• You must follow the terms of service of those providers\n"
                        "• You must not exceed their rate limits or abuse their services")},
        {QStringLiteral("4.3 Content"),
         QStringLiteral("• You keep all rights to the content you create\n"
                        "• You are responsible for what you transcribe or process with Quillvane\n"
                        "• You must not process illegal or harmful content")},
        {QStringLiteral("4.4 Audio File Storage"),
         QStringLiteral("• Recordings are stored only on your computer, in Quillvane's data folder "
                        "(~/.local/share/com.quillvane.Quillvane/recordings, or the same folder under "
                        "$XDG_DATA_HOME when that is set), until you delete them\n"
                        "• Auto Clean, in the Advanced section of the preferences, deletes each recording once it "
                        "has been transcribed\n"
                        "• You are responsible for managing the space they take on your disk\n"
                        "• Transcriptions are never written to disk by Quillvane: the text is only placed on the "
                        "clipboard and pasted")},
        {QStringLiteral("5. Intellectual Property"),
         QStringLiteral("Quillvane and all its intellectual property belong to its maker. You keep all rights to "
                        "your own content; we claim none of them. DeepL and Anthropic have their own terms and "
                        "their own intellectual property.")},
        {QStringLiteral("6. Privacy and Data"),
         QStringLiteral("• Your audio is transcribed on your computer; it is never stored on or sent to our "
                        "servers\n"
                        "• API keys are kept in your desktop's secret service (the system keyring, such as GNOME "
                        "Keyring or KWallet), which stores them encrypted\n"
                        "• Quillvane collects no personal information\n"
                        "• When you turn on translation or enhancement, the dictated text is sent to DeepL, to the "
                        "Quillvane translation relay or to Anthropic, under their own privacy policies\n"
                        "• You are responsible for meeting the data-protection laws that apply to what you "
                        "dictate")},
        {QStringLiteral("7. Disclaimers and Limitations"),
         QStringLiteral("Quillvane is provided \"as is\", without warranty of any kind. We do not promise that it "
                        "will be available without interruption, that its transcriptions or translations will be "
                        "accurate, or that it will work with every system.\n\n"
                        "As far as the law permits, we are not liable for any indirect, incidental or "
                        "consequential damage, for any loss of data, profit or business, for inaccurate "
                        "transcriptions or translations, or for failures of outside services.")},
        {QStringLiteral("9. Termination"),
         QStringLiteral("You may stop using Quillvane at any time by uninstalling it. We may end your right to use "
                        "it if you breach these Terms. After termination you must stop all use of Quillvane and "
                        "delete every copy of it.")},
        {QStringLiteral("10. Updates and Changes"),
         QStringLiteral("We may release updates for function, security or compatibility. When an update address "
                        "is set, Quillvane checks once a day whether a newer version exists and tells you; it "
                        "never downloads or installs one by itself: you install updates yourself.\n\n"
                        "These Terms may change. By continuing to use Quillvane after a change you accept the "
                        "changed Terms.")},
        {QStringLiteral("11. Governing Law"),
         QStringLiteral("These Terms are governed by the laws of France. Any dispute goes to the courts of "
                        "France.")},
        {QStringLiteral("12. Severability"),
         QStringLiteral("If any provision of these Terms is found unenforceable, the other provisions stay in "
                        "force.")},
        {QStringLiteral("13. Contact Information"),
         QStringLiteral("If you have questions about these Terms, contact us:\n"
                        "• Email: %1\n"
                        "• Website: %2")
             .arg(LegalContact::email, LegalContact::website)},
        {QStringLiteral("14. Entire Agreement"),
         QStringLiteral("These Terms and the Privacy Policy are the whole agreement between you and us about "
                        "Quillvane.")},
    };
}

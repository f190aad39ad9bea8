#pragma once
// The terms to which the subscriber agrees, with links to the subscriber
// agreement and the certification practice statement.
#include <QDialog>

class Readmoredlg : public QDialog {
    Q_OBJECT
public:
    explicit Readmoredlg(QWidget* parent = nullptr);

    // The two document addresses on the authority's site.
    static QString SubscriberAgreementUrl();
    static QString CpsUrl();
    // The terms text as rich text with its two links.
    static QString TermsHtml();

    // A click on a link: only the two document addresses are opened; the
    // dialog stays open either way.
    void LinkClicked(const QString& address);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

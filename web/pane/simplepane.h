// The pane used when the web engine cannot be loaded: it says why, and still
// shows a page given as HTML in a simple rich-text view (no scripts, nothing
// from the network, no style sheet or other file the page names but pictures
// in the local folder the program gave as its address) that can be read,
// selected and printed. It opens a local page of up to 8 MB when sent to one.
#pragma once

#include "web/pane/webpane.h"

#include <QPointer>

class QLabel;
class QTextBrowser;

class SimplePane : public WebPane {
    Q_OBJECT
public:
    SimplePane(QWidget *parent, const QString &reason);
    ~SimplePane() override;

    QWidget *widget() override;
    bool available() const override { return false; }
    QString error() const override { return error_; }

    void load(const QUrl &url) override;
    void setHtml(const QString &html, const QUrl &baseUrl = QUrl()) override;
    void back() override;
    void forward() override;
    void reload() override;
    void stop() override {}
    QUrl url() const override { return url_; }
    QString title() const override;

    void pageText(const std::function<void(const QString &)> &done) override;
    QString selectedText() const override;
    void runScript(const QString &script, const std::function<void(const QVariant &)> &done) override;

    void printToPdf(const QString &path, const QPageLayout &layout) override;
    void print(QPrinter *printer) override;

    void setScriptsEnabled(bool) override {}
    void setRemoteContentEnabled(bool) override {}
    void setFollowLinks(bool on) override { follow_ = on; }

private:
    void shown(bool ok);

    QPointer<QWidget> box_;
    QLabel *message_;
    QTextBrowser *view_;
    QString error_;
    QUrl url_;
    bool follow_ = true;
};

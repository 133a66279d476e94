// The translation service on this computer: started the first time it is
// needed, ended with the program (it also ends by itself if the program dies,
// since its standard input closes).
#pragma once

#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

class QProcess;

class ServicioLocal : public QObject {
    Q_OBJECT
public:
    explicit ServicioLocal(QObject *parent = nullptr);
    ~ServicioLocal() override;
    // Calls hecho with the service's address once it answers, or with an
    // invalid address when it cannot be started.
    void pide(std::function<void(const QUrl &)> hecho);
    QUrl base() const { return base_; }
    bool enmarcha() const;
    qint64 pid() const;
    void para();
    // The service's program: beside ours, else on the PATH.
    static QString programa();
private:
    void responde(const QUrl &base);
    QProcess *proceso_ = nullptr;
    QUrl base_;
    QByteArray linea_;
    QList<std::function<void(const QUrl &)>> esperando_;
};

// The "Recordatorio" page's calendar files: "Exportar calendario…" writes
// the tasks as an .ics file, "Importar calendario…" reads one off the
// window's thread and adds its events as tasks.
#pragma once

#include <QDate>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class Anfitrion;
class QPushButton;
class QThread;
struct LeidoImportar;

class IntercambioCalendario : public QWidget {
    Q_OBJECT
public:
    explicit IntercambioCalendario(Anfitrion &programa, QWidget *parent = nullptr);
    // An import still being read is stopped first.
    ~IntercambioCalendario() override;

    void BtnExportarClick();  // "Exportar calendario…"
    // Asks where to write the calendar; empty when the user cancels. Tests
    // replace it; by default a file dialog.
    std::function<QString()> pedirficheroics;
    // "Importar calendario…": the events of an .ics file become tasks, all or
    // none, in one change of the table. The file is read off the window's
    // thread (the button waits meanwhile); its box "MensajeImportar" says
    // what came of it.
    void BtnImportarClick();
    // A file being imported.
    bool importando() const { return importando_ != nullptr; }
    // Asks for the calendar to read; empty when the user cancels. Tests
    // replace it; by default a file dialog.
    std::function<QString()> pedirficheroimportar;

    QPushButton *BtnExportar = nullptr;
    QPushButton *BtnImportar = nullptr;

private:
    QDate hoy() const;

    Anfitrion &programa_;
    // The import being read, and what stops it.
    QThread *importando_ = nullptr;
    std::shared_ptr<std::atomic_bool> pararimportar_;
    // What it read, into the table and told.
    void terminarimportar(const QString &ruta, const LeidoImportar &leido);
};

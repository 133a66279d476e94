// The agenda's side of the main window: its pages bound to the window, the
// small calendar's marks, loading the task table, the sort, and the list
// buttons of the left column.
#include "app/ubrunavelo18.h"

#include "agenda/core/agenda.h"
#include "agenda/core/marcas.h"
#include "agenda/marks/calendarmarks.h"
#include "agenda/marks/marcasvista.h"
#include "agenda/marks/paginaanuario.h"
#include "agenda/recordatorio.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "scheduler/alarmas.h"

#include <QCalendarWidget>
#include <QCursor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

// ---------------------------------------------------------------- the pages

void TForm1::buildAgenda()
{
    // The small calendar shows the marks too, placed on the year it shows.
    Pcalendar1->setLocale(calendarLocale());
    // One letter per day: the Spanish short names do not fit its width.
    Pcalendar1->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // The marks are painted on the small calendar through this object, and the year it shows
    // decides which year the marks are worked out for.
    Pcalendar1Eventos = new CalendarEvents(Pcalendar1);
    Pcalendar1Eventos->addCalendar(Pcalendar1);
    MarcasAgenda &marcas = agenda->marcas();
    marcas.anocalendarios = [this] { return Pcalendar1->yearShown(); };
    // Each time the marks report a new set, the small calendar is repainted from the whole set.
    connect(&marcas, &MarcasAgenda::marcadas, this, [this] { pintarmarcas(*Pcalendar1Eventos, agenda->marcas().marcas()); });
    // A day chosen on the year page is announced like a day picked on the small calendar.
    connect(anuario, &PaginaAnuario::diaelegido, this, [this](const QDate &d) { alarmas->anunciatareas(d); });

    Memo2->setToolTip(QStringLiteral("Lista de tareas del día seleccionado."));
    PaginaRecordatorio *p = recordatorio;
    // No sync starts while a task is being edited.
    connect(p, &PaginaRecordatorio::editorabierto, agenda, &Agenda::editorabierto);
    // An empty title keeps the label's current text; the lines go to the memo one per line.
    connect(p, &PaginaRecordatorio::listadibujada, this, [this](const QString &titulo, const QStringList &lineas) {
        if (!titulo.isEmpty())
            Label12->setText(titulo);
        Memo2->setPlainText(lineas.join(QLatin1Char('\n')));
    });
    connect(p, &PaginaRecordatorio::animar, this, [this](const QString &a) { voz->anima(a); });
    // The character goes to where the mouse pointer is; with no character loaded nothing happens.
    connect(p, &PaginaRecordatorio::acercarpersonaje, this, [this] {
        if (voz->personajecargado() && voz->personaje()) {
            const QPoint raton = QCursor::pos();
            try {
                voz->personaje()->MoveTo(raton.x(), raton.y(), 1000);
            } catch (const AgentError &) {
                // the character stays where it is
            }
        }
    });
    // Redraws from the tasks already in memory, without reading the file again.
    connect(p, &PaginaRecordatorio::recargar, this, [this] { cargardatos(false); });
    connect(p, &PaginaRecordatorio::singuardar, this, [this] { avisonocargado(); });
}

void TForm1::marcarfechas()
{
    agenda->marcas().marcar();
}

void TForm1::Pcalendar1DaySelect(const QDate &d)
{
    alarmas->anunciatareas(d);
}

// ---------------------------------------------------------------- table and file

void TForm1::cargardatos(bool leer)
{
    // The task file is read only when leer is true; otherwise the table, list and marks are redone
    // from memory.
    if (leer)
        agenda->cargar(fichdatos);
    recordatorio->nuevaeneditor = false;

    // The marks below give an unfinished task without a date the date
    // 01/01/2000; what stays unreadable falls on no day.
    QStringList fechadas;
    // Gathered before marcarfechas, while these tasks still have no date, to tell the user
    // afterwards which ones got the default.
    for (const auto &[id, fecha] : tareas().fechasilegibles())
        if (fecha.isEmpty() && !tareas().tarea(id)->terminada)
            fechadas << QStringLiteral("«%1»").arg(tareas().tarea(id)->texto);

    ordenar();
    lista(hoy());
    marcarfechas();

    QStringList sinfecha;
    // Read again after the marking: only tasks whose date is still unreadable remain, each shown
    // with its bad date text.
    for (const auto &[id, fecha] : tareas().fechasilegibles())
        sinfecha << QStringLiteral("«%1» (fecha «%2»)").arg(tareas().tarea(id)->texto, fecha);
    // Long lists are cut to five names: eight tasks give five lines and «y 3 más».
    auto pocas = [](QStringList l) {
        const int total = int(l.size());
        if (total > 5) {
            l = l.mid(0, 5);
            l << QStringLiteral("y %1 más").arg(total - 5);
        }
        return l.join(QLatin1Char('\n'));
    };
    QStringList texto;
    // What the load found wrong beside the task file (its details file).
    if (leer && !tareas().aviso().isEmpty())
        texto << tareas().aviso();
    if (!fechadas.isEmpty())
        texto << QStringLiteral("Estas tareas no tenían fecha; se les ha puesto el 01/01/2000 "
                                "(cámbiala en el editor si no es la que quieres):\n")
                     + pocas(fechadas);
    if (!sinfecha.isEmpty())
        texto << QStringLiteral("Estas tareas no tienen una fecha válida: no caen en ningún día "
                                "y se listan como pendientes hasta que les pongas fecha:\n")
                     + pocas(sinfecha);
    // All findings go in one notice, separated by a blank line; nothing is shown when all is well.
    if (!texto.isEmpty())
        avisar(texto.join(QStringLiteral("\n\n")));
}

void TForm1::avisonocargado()
{
    avisar(QStringLiteral("Las tareas no se han podido cargar del fichero %1: lo que cambies aquí "
                          "no se guardará, y el fichero no se toca.")
               .arg(fichdatos));
}

int TForm1::lista(const QDate &d)
{
    return recordatorio->lista(d);
}

void TForm1::Button16Click()
{
    // Each list button sets the page's filter, which stays for later redraws, then lists today.
    recordatorio->filtro = Lista::Todas;
    lista(hoy());
}

void TForm1::Button18Click()
{
    // Pending tasks are always those of today: the calendar is moved to today first.
    const QDate dia = hoy();
    recordatorio->filtro = Lista::Pendientes;
    Pcalendar1->setSelectedDate(dia);
    const int n = lista(dia);
    if (n == 0) {
        voz->anima(QStringLiteral("Decline"));
        voz->Hablar(QStringLiteral("No hay tareas pendientes"));
        return;
    }
    QStringList lineas;
    // lista only returns the count, so the spoken lines are fetched again with the same filter and
    // day.
    for (IdTarea id : tareas().lista(Lista::Pendientes, dia))
        lineas.append(tareas().linea(id, Lista::Pendientes));
    voz->anima(QStringLiteral("GetAttention"));
    if (n == 1) {
        voz->Hablar(QStringLiteral("Hay una tarea Pendiente.") + lineas.value(0));
    } else {
        QString texto = QStringLiteral("Hay %1 tareas Pendientes.\r\n").arg(n);
        // Numbered as ordinals, one per line: two tasks give «1ª, …» and «2ª, …» after the
        // heading.
        for (int i = 1; i <= n; ++i)
            texto += QStringLiteral("%1ª, %2.\r\n").arg(i).arg(lineas.value(i - 1));
        voz->Hablar(texto);
    }
    voz->anima(QStringLiteral("GetAttentionReturn"));
}

void TForm1::Button42Click()
{
    recordatorio->filtro = Lista::Pasadas;
    lista(hoy());
}

void TForm1::Button46Click()
{
    recordatorio->filtro = Lista::Terminadas;
    lista(hoy());
}

void TForm1::Button28Click()
{
    const QDate dia = hoy();
    Pcalendar1->setSelectedDate(dia);
    // Announces today's tasks the same way a click on a day does.
    Pcalendar1DaySelect(dia);
}

void TForm1::Button48Click()
{
    recordatorio->filtro = Lista::Semana;
    lista(hoy());
}

// ---------------------------------------------------------------- sort

void TForm1::ordenar()
{
    // A new task still open in the page is dropped before sorting, then today's list is redrawn.
    recordatorio->descartarnueva();
    tareas().ordenar();
    lista(hoy());
}

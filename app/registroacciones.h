// The program's named actions, registered with the window's registry: one
// function per owner, each calling that owner's own routines.
#pragma once

class Acciones;
class TForm1;

// The shell: "mostrar" (the window), "salirya" ("Salir YA!!"), "adios" (the goodbye).
void registrarventana(Acciones &a, TForm1 &f);
// The agenda: "tareashoy" (the small calendar to today, then today announced),
// "diaelegido" (the day the small calendar shows, announced), "tarearapida"
// (the window of "Nueva tarea rápida…").
void registraragenda(Acciones &a, TForm1 &f);
// The desktop: "nuevatarea" (tarea, fecha, hora, avisar, periodicidad; answers
// the date stored), "nuevatareadicha" (frase; answers what was understood),
// "tareasdeldia" (fecha; answers the day's lines),
// "sincronizar" (starts one sync).
void registrarescritorio(Acciones &a, TForm1 &f);

// All of the above, and each owner's own.
void registraracciones(Acciones &a, TForm1 &f);

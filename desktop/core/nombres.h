// The program's names on the desktop: the D-Bus service, object and
// interface, and the desktop entry's id (menu, autostart, icon).
#pragma once

inline constexpr char kServicioDBus[] = "org.brunavelo.Brunavelo";
inline constexpr char kObjetoDBus[] = "/org/brunavelo/Brunavelo";
inline constexpr char kInterfazDBus[] = "org.brunavelo.Brunavelo";
inline constexpr char kIdEscritorio[] = "org.brunavelo.Brunavelo";
// The version --version prints and the application object carries.
inline constexpr char kVersionPrograma[] = "1.4H";

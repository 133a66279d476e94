#!/usr/bin/python3
"""A phone's calendar client, as the sync tests need one: python3-caldav
talking to the server on its own, with iCalendar handled by the icalendar
module.

  telefono.py URL USER PASSWORD crear NAME               make a calendar, print its URL
  telefono.py URL USER PASSWORD anadir CAL UID TEXT WHEN [RRULE]
                                                         WHEN: 2027-03-05 or 2027-03-05T20:30
  telefono.py URL USER PASSWORD crear-tareas NAME         make a calendar of to-dos only, print its URL
  telefono.py URL USER PASSWORD rehacer CAL              delete the calendar and make it again, empty,
                                                         at the same address
  telefono.py URL USER PASSWORD cambiar CAL UID FIELD VALUE [UID FIELD VALUE ...]
                                                         FIELD: texto, inicio, terminar, zona (hours,
                                                         Europe/Madrid or UTC),
                                                         alarma (minutes before), fin (WHEN: DTEND),
                                                         excepcion (WHEN: one more EXDATE), regla
                                                         (an RRULE), lugar (LOCATION)
  telefono.py URL USER PASSWORD borrar CAL UID
  telefono.py URL USER PASSWORD listar CAL               JSON: UID -> {texto, inicio, regla, terminada,
                                                         repeticiones: [{rid, texto, inicio, alarmas, marca}]}
  telefono.py URL USER PASSWORD repetir CAL UID RID WHEN TEXT
                                                         one occurrence (RID: its start) moved to WHEN
                                                         with TEXT, as an event with RECURRENCE-ID
  telefono.py URL USER PASSWORD sin-repeticion CAL UID RID
                                                         that occurrence back to the series (its
                                                         RECURRENCE-ID event removed)
  telefono.py URL USER PASSWORD crudo CAL UID            the calendar object as the server has it
  telefono.py URL USER PASSWORD subir CAL FILE           FILE stored as a new calendar object
  telefono.py URL USER PASSWORD llenar CAL N            N new events, one save each, JSON: seconds
  telefono.py URL USER PASSWORD medir CAL                PROPFIND + REPORT of the whole calendar,
                                                         JSON: seconds, events
  telefono.py URL USER PASSWORD lote CAL PREFIX N AZAR   N new events PREFIX-i, and one event not of
                                                         PREFIX deleted (chosen by AZAR, a number);
                                                         JSON: {"borrado": its text or ""}
"""
import datetime
import json
import os
import random
import sys
import time

import caldav
import icalendar
import pytz


def cuando(texto):
    if "T" in texto:
        return datetime.datetime.strptime(texto, "%Y-%m-%dT%H:%M")
    return datetime.datetime.strptime(texto, "%Y-%m-%d").date()


# BRUNAVELO_TELEFONO_FIN: minutes a timed event lasts (its DTEND), for a
# server that refuses a timed start without a positive length.
FIN = int(os.environ.get("BRUNAVELO_TELEFONO_FIN", "0") or 0)


def poner_inicio(e, inicio):
    e.add("dtstart", inicio)
    if FIN and isinstance(inicio, datetime.datetime):
        e.add("dtend", inicio + datetime.timedelta(minutes=FIN))


def calendario(cliente, url):
    return caldav.Calendar(client=cliente, url=url)


def evento(cal, uid):
    return cal.event_by_uid(uid)


def vevent(ev):
    c = icalendar.Calendar.from_ical(ev.data)
    for sub in c.walk("VEVENT"):
        if "RECURRENCE-ID" not in sub:
            return c, sub
    raise SystemExit("no VEVENT")


def guardar(ev, c):
    ev.data = c.to_ical().decode("utf-8")
    ev.save()


def main():
    url, usuario, clave, orden = sys.argv[1:5]
    args = sys.argv[5:]
    # BRUNAVELO_TELEFONO_CA: the certificate (or authority) an https server is trusted by.
    ca = os.environ.get("BRUNAVELO_TELEFONO_CA")
    cliente = caldav.DAVClient(url=url, username=usuario, password=clave, ssl_verify_cert=ca if ca else True)
    if orden == "crear":
        cal = cliente.principal().make_calendar(name=args[0], cal_id=args[0])
        print(str(cal.url))
        return
    if orden == "crear-tareas":
        cal = cliente.principal().make_calendar(name=args[0], cal_id=args[0],
                                                supported_calendar_component_set=["VTODO"])
        print(str(cal.url))
        return
    if orden == "rehacer":
        cal = calendario(cliente, args[0])
        cal.delete()
        nombre = str(cal.url).rstrip("/").split("/")[-1]
        print(str(cliente.principal().make_calendar(name=nombre, cal_id=nombre).url))
        return
    cal = calendario(cliente, args[0])
    if orden == "anadir":
        uid, texto, inicio = args[1], args[2], args[3]
        c = icalendar.Calendar()
        c.add("prodid", "-//telefono//ES")
        c.add("version", "2.0")
        e = icalendar.Event()
        e.add("uid", uid)
        e.add("dtstamp", datetime.datetime.now(datetime.timezone.utc))
        e.add("summary", texto)
        poner_inicio(e, cuando(inicio))
        if len(args) > 4:
            e.add("rrule", icalendar.vRecur.from_ical(args[4]))
        c.add_component(e)
        cal.save_event(c.to_ical().decode("utf-8"))
    elif orden == "cambiar":
        for n in range(1, len(args) - 2, 3):
            uid, campo, valor = args[n], args[n + 1], args[n + 2]
            ev = evento(cal, uid)
            c, e = vevent(ev)
            if campo == "texto":
                e["summary"] = icalendar.vText(valor)
            elif campo == "inicio":
                antes = e.decoded("dtstart")
                del e["dtstart"]
                nuevo = cuando(valor)
                e.add("dtstart", nuevo)
                if "dtend" in e and type(antes) is type(nuevo):
                    # The same length from the new start.
                    fin = e.decoded("dtend")
                    del e["dtend"]
                    e.add("dtend", nuevo + (fin - antes))
            elif campo == "terminar":
                e.add("categories", ["Terminada"])
            elif campo == "zona":
                # The same wall time in a zone (with its VTIMEZONE) and an hour
                # long, as a phone that knows zones: VALUE hours of fixed
                # offset, Europe/Madrid (with summer time), or UTC.
                inicio = e.decoded("dtstart")
                del e["dtstart"]
                if "dtend" in e:
                    del e["dtend"]
                if valor == "UTC":
                    inicio = inicio.replace(tzinfo=pytz.utc)
                    e.add("dtstart", inicio)
                    e.add("dtend", inicio + datetime.timedelta(hours=1))
                    e["sequence"] = int(e.get("sequence", 0)) + 1
                    guardar(ev, c)
                    continue
                if valor == "Europe/Madrid":
                    nombre = valor
                    tz = icalendar.Timezone()
                    tz.add("tzid", nombre)
                    for parte, desde, de, a, mes in ((icalendar.TimezoneDaylight, datetime.datetime(1970, 3, 29, 2), 1, 2, 3),
                                                     (icalendar.TimezoneStandard, datetime.datetime(1970, 10, 25, 3), 2, 1, 10)):
                        x = parte()
                        x.add("dtstart", desde)
                        x.add("tzoffsetfrom", datetime.timedelta(hours=de))
                        x.add("tzoffsetto", datetime.timedelta(hours=a))
                        x.add("rrule", {"freq": "yearly", "bymonth": mes, "byday": "-1su"})
                        tz.add_component(x)
                else:
                    horas = int(valor)
                    nombre = "Zona%+d" % horas
                    tz = icalendar.Timezone()
                    tz.add("tzid", nombre)
                    std = icalendar.TimezoneStandard()
                    std.add("dtstart", datetime.datetime(1970, 1, 1))
                    std.add("tzoffsetfrom", datetime.timedelta(hours=horas))
                    std.add("tzoffsetto", datetime.timedelta(hours=horas))
                    tz.add_component(std)
                c.subcomponents.insert(0, tz)
                e.add("dtstart", inicio, parameters={"TZID": nombre})
                e.add("dtend", inicio + datetime.timedelta(hours=1), parameters={"TZID": nombre})
            elif campo == "alarma":
                for a in list(e.subcomponents):
                    if a.name == "VALARM":
                        e.subcomponents.remove(a)
                a = icalendar.Alarm()
                a.add("action", "DISPLAY")
                a.add("description", str(e.get("summary", "")))
                a.add("trigger", -datetime.timedelta(minutes=int(valor)))
                e.add_component(a)
            elif campo == "fin":
                if "dtend" in e:
                    del e["dtend"]
                e.add("dtend", cuando(valor))
            elif campo == "excepcion":
                # In the start's zone, as a phone writes it.
                dia = cuando(valor)
                inicio = e["dtstart"]
                if "T" in valor and "TZID" in inicio.params:
                    e.add("exdate", dia, parameters={"TZID": inicio.params["TZID"]})
                elif "T" in valor and getattr(inicio.dt, "tzinfo", None) is not None:
                    e.add("exdate", dia.replace(tzinfo=inicio.dt.tzinfo))
                else:
                    e.add("exdate", dia, parameters={} if "T" in valor else {"VALUE": "DATE"})
            elif campo == "regla":
                if "rrule" in e:
                    del e["rrule"]
                e.add("rrule", icalendar.vRecur.from_ical(valor))
            elif campo == "lugar":
                e["location"] = icalendar.vText(valor)
            else:
                raise SystemExit("campo desconocido " + campo)
            e["sequence"] = int(e.get("sequence", 0)) + 1
            guardar(ev, c)
    elif orden == "borrar":
        evento(cal, args[1]).delete()
    elif orden == "repetir":
        uid, rid, inicio, texto = args[1], cuando(args[2]), cuando(args[3]), args[4]
        ev = evento(cal, uid)
        c, serie = vevent(ev)
        r = icalendar.Event()
        r.add("uid", uid)
        r.add("dtstamp", datetime.datetime.now(datetime.timezone.utc))
        r.add("recurrence-id", rid)
        r.add("summary", texto)
        poner_inicio(r, inicio)
        for a in serie.walk("VALARM"):
            r.add_component(a)
        c.add_component(r)
        guardar(ev, c)
    elif orden == "sin-repeticion":
        uid, rid = args[1], cuando(args[2])
        ev = evento(cal, uid)
        c = icalendar.Calendar.from_ical(ev.data)
        c.subcomponents = [x for x in c.subcomponents
                           if not (x.name == "VEVENT" and "RECURRENCE-ID" in x
                                   and x.decoded("recurrence-id").replace(tzinfo=None) == rid)]
        guardar(ev, c)
    elif orden == "crudo":
        sys.stdout.write(evento(cal, args[1]).data)
    elif orden == "subir":
        with open(args[1], encoding="utf-8") as f:
            cal.save_event(f.read())
    elif orden == "listar":
        salida = {}
        for ev in cal.events():
            c, e = vevent(ev)
            inicio = e["dtstart"]
            salida[str(e["uid"])] = {
                "texto": str(e.get("summary", "")),
                "inicio": inicio.dt.isoformat() if "TZID" not in inicio.params
                else inicio.params["TZID"] + " " + inicio.to_ical().decode(),
                "fin": e["dtend"].to_ical().decode() if "dtend" in e else "",
                "regla": e["rrule"].to_ical().decode() if "rrule" in e else "",
                "categorias": [str(x) for x in e["categories"].cats] if "categories" in e
                and not isinstance(e["categories"], list) else
                [str(x) for l in e.get("categories", []) for x in l.cats],
                "alarmas": len(list(e.walk("VALARM"))),
                "disparos": [a["trigger"].to_ical().decode() for a in e.walk("VALARM") if "trigger" in a],
                "excepciones": sorted(d.dt.isoformat() for x in (e.get("exdate") if isinstance(e.get("exdate"), list)
                                                                 else [e["exdate"]] if "exdate" in e else [])
                                      for d in x.dts),
                "lugar": str(e.get("location", "")),
                "repeticiones": sorted(({
                    "rid": x.decoded("recurrence-id").isoformat(),
                    "texto": str(x.get("summary", "")),
                    "inicio": x.decoded("dtstart").isoformat(),
                    "alarmas": len(list(x.walk("VALARM"))),
                    "marca": str(x.get("X-BRUNAVELO-TERMINADA", "")),
                } for x in c.walk("VEVENT") if "RECURRENCE-ID" in x), key=lambda r: r["rid"]),
            }
        print(json.dumps(salida, ensure_ascii=False, sort_keys=True))
    elif orden == "llenar":
        t0 = time.monotonic()
        for i in range(int(args[1])):
            c = icalendar.Calendar()
            c.add("prodid", "-//telefono//ES")
            c.add("version", "2.0")
            e = icalendar.Event()
            e.add("uid", "lleno-%d" % i)
            e.add("dtstamp", datetime.datetime.now(datetime.timezone.utc))
            e.add("summary", "Evento número %d" % i)
            poner_inicio(e, datetime.datetime(2027, 1, 1, 8, 0) + datetime.timedelta(days=i % 365))
            c.add_component(e)
            cal.save_event(c.to_ical().decode("utf-8"))
        print(json.dumps({"segundos": time.monotonic() - t0}))
    elif orden == "lote":
        prefijo, n, semilla = args[1], int(args[2]), int(args[3])
        otros = []
        for ev in cal.events():
            c, e = vevent(ev)
            texto = str(e.get("summary", ""))
            if not texto.startswith(prefijo):
                otros.append((texto, ev))
        for i in range(n):
            c = icalendar.Calendar()
            c.add("prodid", "-//telefono//ES")
            c.add("version", "2.0")
            e = icalendar.Event()
            e.add("uid", "%s-%d" % (prefijo, i))
            e.add("dtstamp", datetime.datetime.now(datetime.timezone.utc))
            e.add("summary", "%s-%d" % (prefijo, i))
            e.add("dtstart", datetime.date(2027, 1, 1) + datetime.timedelta(days=i))
            c.add_component(e)
            cal.save_event(c.to_ical().decode("utf-8"))
        borrado = ""
        if otros:
            otros.sort(key=lambda x: x[0])
            texto, ev = random.Random(semilla).choice(otros)
            ev.delete()
            borrado = texto
        print(json.dumps({"borrado": borrado}, ensure_ascii=False))
    elif orden == "medir":
        t0 = time.monotonic()
        # PROPFIND of the collection's members, then a REPORT of them all.
        miembros = cal.children()
        eventos = cal.events()
        print(json.dumps({"segundos": time.monotonic() - t0, "eventos": len(eventos), "miembros": len(miembros)}))
    else:
        raise SystemExit("orden desconocida " + orden)


if __name__ == "__main__":
    main()

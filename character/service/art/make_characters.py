#!/usr/bin/env python3
"""Builds the shipped character files (characters/*.acs) from the drawings
and animations below. Run it after changing the art:

    python3 character/service/art/make_characters.py

Both characters share one rig (part names) so the animations are written
once; parts a character lacks are left out of its copy.
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(os.path.dirname(HERE), "characters")

INK = "#2b2440"          # outline colour
SKIN = "url(#skin)"


def star(cx, cy, r, fill="#ffd54a", stroke="#c99a1a", sw=0.6, points=5, inner=0.45):
    import math
    pts = []
    for i in range(points * 2):
        a = -math.pi / 2 + i * math.pi / points
        rr = r if i % 2 == 0 else r * inner
        pts.append(f"{cx + rr * math.cos(a):.2f},{cy + rr * math.sin(a):.2f}")
    return f'<polygon points="{" ".join(pts)}" fill="{fill}" stroke="{stroke}" stroke-width="{sw}" stroke-linejoin="round"/>'


def part(pid, box, pivot=None, parent="root", svg=None, states=None, hidden=False):
    p = {"id": pid, "parent": parent, "box": box}
    if pivot:
        p["pivot"] = pivot
    if svg is not None:
        p["svg"] = svg
    if states:
        p["states"] = [{"name": n, "svg": s} for n, s in states]
    if hidden:
        p["hidden"] = True
    return p


def puff(extra):
    """The cloud a character appears in and vanishes into (gradient #puff)."""
    blobs = ((85, 150, 48), (55, 170, 28), (115, 168, 30), (70, 115, 26), (104, 118, 24))
    svg = "".join(f'<circle cx="{x}" cy="{y}" r="{r}" fill="url(#puff)"/>' for x, y, r in blobs)
    return part("puff", [20, 70, 130, 136], pivot=[85, 150], hidden=True, svg=svg + extra)


# ====================================================================== Merlin

def merlin():
    defs = f"""<defs>
<linearGradient id="robe" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#5b4bd0"/><stop offset="1" stop-color="#2e2380"/></linearGradient>
<linearGradient id="robeDark" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#4a3bb8"/><stop offset="1" stop-color="#2a1f72"/></linearGradient>
<linearGradient id="hat" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#6a5ae0"/><stop offset="1" stop-color="#2c2288"/></linearGradient>
<radialGradient id="skin" cx="0.45" cy="0.4" r="0.7"><stop offset="0" stop-color="#ffe6cf"/><stop offset="1" stop-color="#f0b58c"/></radialGradient>
<linearGradient id="beard" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#dcdce8"/></linearGradient>
<radialGradient id="glow" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#fff7c0" stop-opacity="1"/><stop offset="1" stop-color="#ffe066" stop-opacity="0"/></radialGradient>
<radialGradient id="puff" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#ffffff" stop-opacity="0.95"/><stop offset="0.7" stop-color="#d8d0ff" stop-opacity="0.8"/><stop offset="1" stop-color="#b8a8ff" stop-opacity="0"/></radialGradient>
</defs>"""
    o = f'stroke="{INK}" stroke-width="1.6" stroke-linejoin="round" stroke-linecap="round"'
    parts = []
    parts.append(part("shadow", [35, 186, 100, 18], svg='<ellipse cx="85" cy="196" rx="44" ry="6" fill="#000" fill-opacity="0.22"/>'))
    # Robe: a bell from the shoulders to the floor, stars and a golden hem.
    robe = (f'<path d="M64,100 Q85,93 106,100 L121,148 Q133,182 134,193 Q85,203 36,193 Q37,182 49,148 Z" fill="url(#robe)" {o}/>'
            '<path d="M38,190 Q85,200 132,190" fill="none" stroke="#ffd54a" stroke-width="3" stroke-linecap="round"/>'
            '<path d="M85,98 L85,196" stroke="#2a1f72" stroke-width="1.2" opacity="0.5"/>'
            + star(62, 160, 5) + star(104, 172, 4) + star(96, 138, 3.2) + star(70, 130, 2.6) + star(116, 185, 2.4)
            + '<path d="M56,178 a7,7 0 1,0 9,-9 a5.5,5.5 0 1,1 -9,9 Z" fill="#ffe27a" stroke="#c99a1a" stroke-width="0.6"/>')
    parts.append(part("body", [32, 88, 106, 118], pivot=[85, 196], svg=robe))
    # Left arm (screen left), hanging.
    parts.append(part("armL", [50, 96, 26, 42], pivot=[66, 104], parent="body",
                      svg=f'<path d="M70,100 Q58,102 55,116 L52,133 Q60,137 67,133 L71,116 Z" fill="url(#robeDark)" {o}/>'))
    parts.append(part("foreL", [42, 124, 32, 46], pivot=[60, 130], parent="armL",
                      svg=f'<path d="M52,128 L68,128 Q70,145 69,154 Q58,159 46,154 Q47,140 52,128 Z" fill="url(#robe)" {o}/>'
                          f'<path d="M46,153 Q58,158 69,153" fill="none" stroke="#ffd54a" stroke-width="2.4"/>'
                          f'<circle cx="57.5" cy="160" r="6" fill="{SKIN}" {o}/>'))
    # Head, with the face, hair tufts and ears.
    head = (f'<path d="M62,84 Q58,96 66,104 L70,96 Z M108,84 Q112,96 104,104 L100,96 Z" fill="#eeeef6" {o}/>'
            f'<ellipse cx="64.5" cy="81" rx="4" ry="6" fill="{SKIN}" {o}/><ellipse cx="105.5" cy="81" rx="4" ry="6" fill="{SKIN}" {o}/>'
            f'<ellipse cx="85" cy="80" rx="20" ry="21" fill="{SKIN}" {o}/>'
            '<circle cx="73" cy="88" r="4" fill="#ff8a8a" opacity="0.45"/><circle cx="97" cy="88" r="4" fill="#ff8a8a" opacity="0.45"/>')
    parts.append(part("head", [58, 56, 54, 52], pivot=[85, 100], parent="body", svg=head))
    beard = (f'<path d="M65,84 Q61,108 71,124 Q79,137 85,145 Q91,137 99,124 Q109,108 105,84 Q97,97 85,97 Q73,97 65,84 Z" fill="url(#beard)" stroke="#9c9cb2" stroke-width="1.4" stroke-linejoin="round"/>'
             '<path d="M75,108 Q78,118 80,126 M95,108 Q92,118 90,126 M85,112 L85,134" fill="none" stroke="#c4c4d4" stroke-width="1.1" stroke-linecap="round"/>')
    parts.append(part("beard", [58, 80, 54, 68], pivot=[85, 92], parent="head", svg=beard))
    mk = 'fill="#6e2530" stroke="#4a1820" stroke-width="0.9"'
    parts.append(part("mouth", [74, 90, 22, 14], pivot=[85, 97], parent="head", states=[
        ("closed", '<path d="M79,96.5 Q85,100 91,96.5" fill="none" stroke="#6e2530" stroke-width="1.7" stroke-linecap="round"/>'),
        ("small", f'<ellipse cx="85" cy="97.5" rx="3.6" ry="2.2" {mk}/>'),
        ("open", f'<ellipse cx="85" cy="98" rx="5" ry="4.2" {mk}/><ellipse cx="85" cy="100.4" rx="3" ry="1.6" fill="#ff8b96"/>'),
        ("wide", f'<path d="M78,96.5 Q85,95 92,96.5 Q89,102 85,102 Q81,102 78,96.5 Z" {mk}/><path d="M80,97 L90,97" stroke="#fff" stroke-width="1.2"/>'),
        ("round", f'<ellipse cx="85" cy="98" rx="3" ry="3.4" {mk}/>'),
        ("smile", f'<path d="M78,96 Q85,96 92,96 Q89,103 85,103 Q81,103 78,96 Z" {mk}/><ellipse cx="85" cy="101" rx="2.6" ry="1.2" fill="#ff8b96"/>'),
    ]))
    parts.append(part("mustache", [64, 84, 42, 16], pivot=[85, 91], parent="head",
                      svg='<path d="M85,89.5 Q77,85 69,92 Q68,95.5 72,95 Q78,96 85,92.5 Q92,96 98,95 Q102,95.5 101,92 Q93,85 85,89.5 Z" fill="#ffffff" stroke="#9c9cb2" stroke-width="1.2" stroke-linejoin="round"/>'))
    parts.append(part("nose", [78, 78, 14, 12], pivot=[85, 84], parent="head",
                      svg=f'<ellipse cx="85" cy="84.5" rx="4.6" ry="3.8" fill="#f0a07a" {o}/><ellipse cx="83.6" cy="83.2" rx="1.4" ry="1" fill="#fff" opacity="0.7"/>'))

    def eyes(dx=0, dy=0, rx=4.3, ry=5.2, pr=2.4, lids=False):
        s = ""
        for cx in (77, 93):
            s += f'<ellipse cx="{cx}" cy="76" rx="{rx}" ry="{ry}" fill="#fff" stroke="{INK}" stroke-width="1.2"/>'
            s += f'<circle cx="{cx + 0.4 + dx}" cy="{77 + dy}" r="{pr}" fill="#2a2440"/><circle cx="{cx + 1.1 + dx}" cy="{76 + dy}" r="0.8" fill="#fff"/>'
            if lids:
                s += f'<path d="M{cx - rx - 0.3},75.5 Q{cx},{75.5 - ry - 0.6} {cx + rx + 0.3},75.5 Z" fill="#f2c29c" stroke="{INK}" stroke-width="1"/>'
        return s
    closed = "".join(f'<path d="M{cx - 4.4},77 Q{cx},80.5 {cx + 4.4},77" fill="none" stroke="{INK}" stroke-width="1.6" stroke-linecap="round"/>' for cx in (77, 93))
    happy = "".join(f'<path d="M{cx - 4.4},78.5 Q{cx},73 {cx + 4.4},78.5" fill="none" stroke="{INK}" stroke-width="1.8" stroke-linecap="round"/>' for cx in (77, 93))
    parts.append(part("eyes", [68, 66, 34, 20], pivot=[85, 76], parent="head", states=[
        ("open", eyes()), ("closed", closed), ("happy", happy),
        ("up", eyes(dy=-2.4)), ("down", eyes(dy=1.6, lids=True)), ("right", eyes(dx=1.9)),
        ("left", eyes(dx=-1.9)), ("wide", eyes(rx=5, ry=6.2, pr=1.8)),
    ]))
    brows = ('<path d="M70,70 Q76,64.5 83,68.5 Q77,67.5 71,71.5 Z M100,70 Q94,64.5 87,68.5 Q93,67.5 99,71.5 Z" '
             'fill="#fff" stroke="#9c9cb2" stroke-width="1.1" stroke-linejoin="round"/>')
    parts.append(part("brows", [66, 60, 38, 14], pivot=[85, 68], parent="head", svg=brows))
    hat = (f'<path d="M64,61 Q71,41 80,25 Q87,10 106,3 Q97,15 96,29 Q99,45 106,61 Z" fill="url(#hat)" {o}/>'
           f'<path d="M66,55 Q85,60 104,55 L106,61 Q85,66 64,61 Z" fill="#ffd54a" stroke="#c99a1a" stroke-width="1"/>'
           f'<ellipse cx="85" cy="62.5" rx="31" ry="6.5" fill="url(#hat)" {o}/>'
           + star(88, 40, 5.5) + star(80, 50, 3) + star(95, 22, 3.2)
           + '<path d="M101,12 a4,4 0 1,0 4,-4 a3,3 0 1,1 -4,4 Z" fill="#ffe27a"/>')
    parts.append(part("hat", [50, 0, 70, 72], pivot=[85, 62], parent="head", svg=hat))
    # Right arm (screen right): elbow bent, the wand held up.
    parts.append(part("book", [34, 140, 44, 30], pivot=[57, 158], parent="foreL", hidden=True, states=[
        ("closed", f'<rect x="44" y="146" width="26" height="20" rx="2" fill="#a0342c" {o}/>'
                   '<rect x="47" y="149" width="20" height="14" fill="none" stroke="#ffd54a" stroke-width="1"/>'
                   + star(57, 156, 3)),
        ("open", f'<path d="M36,150 Q47,145 57,150 Q67,145 78,150 L78,166 Q67,161 57,166 Q47,161 36,166 Z" fill="#fbf6e6" {o}/>'
                 '<path d="M57,150 L57,166" stroke="#b9a98a" stroke-width="1"/>'
                 '<path d="M40,153 L53,153 M40,156 L53,156 M40,159 L51,159 M61,153 L74,153 M61,156 L74,156 M61,159 L71,159" stroke="#8a7f70" stroke-width="0.8"/>'),
    ]))
    parts.append(part("armR", [96, 96, 28, 42], pivot=[104, 104], parent="body",
                      svg=f'<path d="M100,100 Q112,102 115,116 L119,133 Q111,137 104,133 L99,116 Z" fill="url(#robeDark)" {o}/>'))
    parts.append(part("foreR", [102, 112, 42, 28], pivot=[111, 130], parent="armR",
                      svg=f'<path d="M105,124 Q118,118 130,116 L133,132 Q120,137 108,136 Q103,131 105,124 Z" fill="url(#robe)" {o}/>'
                          '<path d="M130.5,116 L133,132" stroke="#ffd54a" stroke-width="2.4" stroke-linecap="round"/>'))
    parts.append(part("wand", [120, 78, 40, 62], pivot=[137, 124], parent="foreR",
                      svg='<circle cx="150" cy="90" r="9" fill="url(#glow)"/>'
                          '<path d="M131,136 L149,92" stroke="#5a3a1c" stroke-width="3.4" stroke-linecap="round"/>'
                          '<path d="M131,136 L149,92" stroke="#8b5e34" stroke-width="1.6" stroke-linecap="round"/>'
                          + star(150, 89, 6.5)))
    parts.append(part("quill", [124, 96, 30, 36], pivot=[137, 124], parent="foreR", hidden=True,
                      svg=f'<path d="M134,128 Q140,110 150,99 Q150,112 138,126 Z" fill="#ffffff" stroke="#7a7a90" stroke-width="1"/>'
                          '<path d="M134,129 L147,103" stroke="#7a7a90" stroke-width="0.8"/>'))
    parts.append(part("magnifier", [124, 92, 36, 40], pivot=[137, 124], parent="foreR", hidden=True,
                      svg=f'<path d="M135,127 L143,112" stroke="#6b4423" stroke-width="4" stroke-linecap="round"/>'
                          f'<circle cx="147" cy="104" r="9" fill="#cfe8ff" fill-opacity="0.55" stroke="#8a8aa0" stroke-width="2.4"/>'
                          '<path d="M142,100 Q145,97 149,98" stroke="#fff" stroke-width="1.4" fill="none"/>'))
    parts.append(part("handR", [128, 117, 16, 16], pivot=[136, 124], parent="foreR",
                      svg=f'<circle cx="136" cy="124.5" r="6" fill="{SKIN}" {o}/>'))
    parts.append(part("sparkle", [130, 68, 40, 44], pivot=[150, 90], parent="wand", hidden=True,
                      svg=star(140, 76, 4, "#fff6b0") + star(162, 84, 3.4, "#fff6b0") + star(158, 104, 3, "#fff6b0") + star(138, 100, 2.4, "#fff6b0")
                          + '<circle cx="150" cy="90" r="14" fill="url(#glow)"/>'))
    parts.append(part("exclaim", [128, 20, 30, 40], pivot=[143, 56], hidden=True,
                      svg='<path d="M139,24 L147,24 L145,46 L141,46 Z" fill="#ff5a4a" stroke="#8a1a10" stroke-width="1.2" stroke-linejoin="round"/>'
                          '<circle cx="143" cy="52" r="3.2" fill="#ff5a4a" stroke="#8a1a10" stroke-width="1.2"/>'))
    parts.append(puff(star(50, 120, 4, "#fff6b0") + star(122, 130, 3.5, "#fff6b0") + star(88, 96, 3, "#fff6b0")))
    return {
        "name": "Merlin",
        "description": "Un mago bonachón con su varita y su libro de hechizos.",
        "width": 180, "height": 210, "pivot": [85, 200], "balloon": [92, 60],
        "defs": defs, "parts": parts, "mouth": "mouth", "eyes": "eyes",
    }


# ====================================================================== Chispa

def chispa():
    defs = """<defs>
<linearGradient id="shell" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#56d0dc"/><stop offset="1" stop-color="#1d7a96"/></linearGradient>
<linearGradient id="metal" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#f4f8fb"/><stop offset="1" stop-color="#b7c6d3"/></linearGradient>
<linearGradient id="limb" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#c9d5df"/><stop offset="0.5" stop-color="#f2f6f9"/><stop offset="1" stop-color="#9fb0bf"/></linearGradient>
<linearGradient id="screen" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#23384c"/><stop offset="1" stop-color="#121d29"/></linearGradient>
<radialGradient id="bulb" cx="0.4" cy="0.35" r="0.7"><stop offset="0" stop-color="#fff3b0"/><stop offset="0.5" stop-color="#ffb23e"/><stop offset="1" stop-color="#e0621a"/></radialGradient>
<radialGradient id="glow" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#fff7c0" stop-opacity="1"/><stop offset="1" stop-color="#ffe066" stop-opacity="0"/></radialGradient>
<radialGradient id="puff" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="#ffffff" stop-opacity="0.95"/><stop offset="0.7" stop-color="#cfeaf2" stop-opacity="0.8"/><stop offset="1" stop-color="#9fd6e6" stop-opacity="0"/></radialGradient>
</defs>"""
    o = f'stroke="{INK}" stroke-width="1.6" stroke-linejoin="round" stroke-linecap="round"'
    led = 'fill="#67f3ff"'
    parts = []
    parts.append(part("shadow", [35, 186, 100, 18], svg='<ellipse cx="85" cy="197" rx="40" ry="5.5" fill="#000" fill-opacity="0.22"/>'))
    body = (f'<rect x="56" y="170" width="58" height="24" rx="12" fill="#3d4452" {o}/>'
            '<circle cx="68" cy="182" r="7" fill="#5c6577" stroke="#262b36" stroke-width="1.4"/><circle cx="68" cy="182" r="2.4" fill="#a7b2c2"/>'
            '<circle cx="85" cy="182" r="7" fill="#5c6577" stroke="#262b36" stroke-width="1.4"/><circle cx="85" cy="182" r="2.4" fill="#a7b2c2"/>'
            '<circle cx="102" cy="182" r="7" fill="#5c6577" stroke="#262b36" stroke-width="1.4"/><circle cx="102" cy="182" r="2.4" fill="#a7b2c2"/>'
            f'<rect x="66" y="162" width="38" height="12" rx="3" fill="#7b8797" {o}/>'
            f'<rect x="80" y="96" width="10" height="12" fill="url(#limb)" {o}/>'
            f'<path d="M60,106 Q85,100 110,106 L114,160 Q85,168 56,160 Z" fill="url(#shell)" {o}/>'
            f'<rect x="69" y="116" width="32" height="30" rx="6" fill="url(#metal)" stroke="{INK}" stroke-width="1.2"/>'
            '<circle cx="77" cy="124" r="3" fill="#ff6b6b" stroke="#8a2a2a" stroke-width="0.8"/>'
            '<circle cx="85" cy="124" r="3" fill="#ffd54a" stroke="#9a7a10" stroke-width="0.8"/>'
            '<circle cx="93" cy="124" r="3" fill="#6bdc7b" stroke="#2a7a36" stroke-width="0.8"/>'
            '<path d="M74,134 L96,134 M74,139 L90,139" stroke="#7f93a6" stroke-width="2" stroke-linecap="round"/>'
            '<path d="M64,110 Q70,108 76,108" stroke="#a8eef5" stroke-width="2.2" fill="none" stroke-linecap="round"/>')
    parts.append(part("body", [48, 90, 74, 110], pivot=[85, 196], svg=body))
    parts.append(part("armL", [46, 102, 22, 40], pivot=[60, 110], parent="body",
                      svg=f'<path d="M61,108 L51,133" stroke="{INK}" stroke-width="11" stroke-linecap="round"/>'
                          '<path d="M61,108 L51,133" stroke="url(#limb)" stroke-width="8" stroke-linecap="round"/>'
                          f'<circle cx="60" cy="110" r="5.5" fill="#7b8797" {o}/>'))
    parts.append(part("foreL", [40, 126, 24, 42], pivot=[51, 133], parent="armL",
                      svg=f'<path d="M51,133 L51,154" stroke="{INK}" stroke-width="10" stroke-linecap="round"/>'
                          '<path d="M51,133 L51,154" stroke="url(#limb)" stroke-width="7" stroke-linecap="round"/>'
                          f'<circle cx="51" cy="133" r="4.5" fill="#7b8797" {o}/>'
                          f'<path d="M44,156 Q51,152 58,156 L57,163 Q55,159 51,159 Q47,159 45,163 Z" fill="#7b8797" {o}/>'))
    head = (f'<circle cx="54" cy="73" r="5" fill="#7b8797" {o}/><circle cx="116" cy="73" r="5" fill="#7b8797" {o}/>'
            f'<rect x="55" y="46" width="60" height="54" rx="15" fill="url(#metal)" {o}/>'
            f'<rect x="61" y="53" width="48" height="40" rx="10" fill="url(#screen)" stroke="#0b1119" stroke-width="1.4"/>'
            '<path d="M64,57 Q70,55 78,55" stroke="#ffffff" stroke-opacity="0.25" stroke-width="2.4" stroke-linecap="round"/>')
    parts.append(part("head", [46, 42, 78, 62], pivot=[85, 100], parent="body", svg=head))
    parts.append(part("antenna", [74, 12, 22, 38], pivot=[85, 47], parent="head",
                      svg=f'<path d="M85,47 L85,27" stroke="{INK}" stroke-width="4" stroke-linecap="round"/>'
                          '<path d="M85,47 L85,27" stroke="#c9d5df" stroke-width="2" stroke-linecap="round"/>'
                          f'<circle cx="85" cy="22" r="6" fill="url(#bulb)" {o}/>'
                          '<circle cx="83" cy="20" r="1.6" fill="#fff" opacity="0.8"/>'))
    parts.append(part("sparkle", [60, 0, 50, 44], pivot=[85, 22], parent="antenna", hidden=True,
                      svg='<circle cx="85" cy="22" r="16" fill="url(#glow)"/>'
                          '<path d="M70,10 L75,15 M100,10 L95,15 M66,26 L72,25 M104,26 L98,25 M78,4 L80,10 M92,4 L90,10" stroke="#ffd54a" stroke-width="2.2" stroke-linecap="round"/>'))
    glow = 'filter="none"'

    def eyes(dx=0, dy=0, rx=5.2, ry=6.5):
        return "".join(f'<ellipse cx="{cx + dx}" cy="{69 + dy}" rx="{rx + 2}" ry="{ry + 2}" fill="#67f3ff" fill-opacity="0.18"/>'
                       f'<ellipse cx="{cx + dx}" cy="{69 + dy}" rx="{rx}" ry="{ry}" {led}/>'
                       f'<ellipse cx="{cx + dx + 1.5}" cy="{67 + dy}" rx="1.4" ry="1.8" fill="#eaffff"/>' for cx in (75, 95))
    closed = "".join(f'<path d="M{cx - 5},70 L{cx + 5},70" stroke="#67f3ff" stroke-width="2.6" stroke-linecap="round"/>' for cx in (75, 95))
    happy = "".join(f'<path d="M{cx - 5.5},71 Q{cx},63 {cx + 5.5},71" fill="none" stroke="#67f3ff" stroke-width="2.8" stroke-linecap="round"/>' for cx in (75, 95))
    down = "".join(f'<path d="M{cx - 5.5},68 L{cx + 5.5},68 Q{cx + 5},75 {cx},75 Q{cx - 5},75 {cx - 5.5},68 Z" {led}/>' for cx in (75, 95))
    parts.append(part("eyes", [62, 56, 46, 26], pivot=[85, 69], parent="head", states=[
        ("open", eyes()), ("closed", closed), ("happy", happy), ("up", eyes(dy=-3)), ("down", down),
        ("right", eyes(dx=2.5)), ("left", eyes(dx=-2.5)), ("wide", eyes(rx=6.5, ry=7.5)),
    ]))
    parts.append(part("brows", [64, 54, 42, 8], pivot=[85, 58], parent="head",
                      svg='<path d="M70,58.5 L80,57.5 M90,57.5 L100,58.5" stroke="#67f3ff" stroke-opacity="0.7" stroke-width="1.8" stroke-linecap="round"/>'))
    parts.append(part("mouth", [70, 78, 30, 14], pivot=[85, 84], parent="head", states=[
        ("closed", '<path d="M78,83.5 Q85,86.5 92,83.5" fill="none" stroke="#67f3ff" stroke-width="2.4" stroke-linecap="round"/>'),
        ("small", f'<rect x="80.5" y="82" width="9" height="4" rx="2" {led}/>'),
        ("open", f'<rect x="79" y="80.5" width="12" height="8" rx="4" {led}/><rect x="81" y="85" width="8" height="2" rx="1" fill="#1b6f80"/>'),
        ("wide", f'<rect x="76" y="81.5" width="18" height="5" rx="2.5" {led}/><path d="M79,84 L91,84" stroke="#1b6f80" stroke-width="1"/>'),
        ("round", f'<circle cx="85" cy="84" r="3.6" {led}/>'),
        ("smile", f'<path d="M77,82 Q85,82 93,82 Q91,89 85,89 Q79,89 77,82 Z" {led}/>'),
    ]))
    parts.append(part("book", [34, 140, 44, 30], pivot=[51, 158], parent="foreL", hidden=True, states=[
        ("closed", f'<rect x="40" y="146" width="26" height="20" rx="2" fill="#2f6fd0" {o}/>'
                   '<rect x="43" y="149" width="20" height="14" fill="none" stroke="#bfe3ff" stroke-width="1"/>'),
        ("open", f'<path d="M32,150 Q42,145 52,150 Q62,145 72,150 L72,166 Q62,161 52,166 Q42,161 32,166 Z" fill="#f4fbff" {o}/>'
                 '<path d="M52,150 L52,166" stroke="#9ab" stroke-width="1"/>'
                 '<path d="M36,153 L48,153 M36,156 L48,156 M36,159 L46,159 M56,153 L68,153 M56,156 L68,156 M56,159 L65,159" stroke="#6f8ca3" stroke-width="0.8"/>'),
    ]))
    parts.append(part("armR", [102, 102, 24, 40], pivot=[110, 110], parent="body",
                      svg=f'<path d="M109,108 L119,132" stroke="{INK}" stroke-width="11" stroke-linecap="round"/>'
                          '<path d="M109,108 L119,132" stroke="url(#limb)" stroke-width="8" stroke-linecap="round"/>'
                          f'<circle cx="110" cy="110" r="5.5" fill="#7b8797" {o}/>'))
    parts.append(part("foreR", [112, 116, 36, 26], pivot=[119, 132], parent="armR",
                      svg=f'<path d="M119,132 L135,126" stroke="{INK}" stroke-width="10" stroke-linecap="round"/>'
                          '<path d="M119,132 L135,126" stroke="url(#limb)" stroke-width="7" stroke-linecap="round"/>'
                          f'<circle cx="119" cy="132" r="4.5" fill="#7b8797" {o}/>'))
    parts.append(part("quill", [124, 96, 30, 36], pivot=[139, 125], parent="foreR", hidden=True,
                      svg=f'<path d="M137,130 L148,104" stroke="#2f6fd0" stroke-width="4" stroke-linecap="round"/>'
                          '<path d="M137,130 L139,125" stroke="#333" stroke-width="2" stroke-linecap="round"/>'))
    parts.append(part("magnifier", [124, 92, 36, 40], pivot=[139, 125], parent="foreR", hidden=True,
                      svg=f'<path d="M138,128 L145,114" stroke="#3d4452" stroke-width="4" stroke-linecap="round"/>'
                          f'<circle cx="148" cy="105" r="9" fill="#cfe8ff" fill-opacity="0.55" stroke="#6b7a8c" stroke-width="2.4"/>'
                          '<path d="M143,101 Q146,98 150,99" stroke="#fff" stroke-width="1.4" fill="none"/>'))
    parts.append(part("handR", [130, 116, 18, 20], pivot=[139, 125], parent="foreR",
                      svg=f'<path d="M135,120 Q141,116 145,121 L142,123 Q140,121 138,122 L139,128 Q141,129 143,127 L146,129 Q142,134 136,131 Z" fill="#7b8797" {o}/>'))
    parts.append(part("exclaim", [128, 20, 30, 40], pivot=[143, 56], hidden=True,
                      svg='<path d="M139,24 L147,24 L145,46 L141,46 Z" fill="#ffd54a" stroke="#8a6a10" stroke-width="1.2" stroke-linejoin="round"/>'
                          '<circle cx="143" cy="52" r="3.2" fill="#ffd54a" stroke="#8a6a10" stroke-width="1.2"/>'))
    parts.append(puff('<path d="M48,118 L54,126 L50,127 L56,136 M120,124 L115,131 L119,132 L113,140" '
                      'stroke="#ffd54a" stroke-width="2" fill="none" stroke-linejoin="round"/>'))
    return {
        "name": "Chispa",
        "description": "Un robot pequeño y servicial, con una antena que echa chispas.",
        "width": 180, "height": 210, "pivot": [85, 200], "balloon": [92, 52],
        "defs": defs, "parts": parts, "mouth": "mouth", "eyes": "eyes",
    }


# ====================================================================== animations

def anims():
    """Key poses shared by both characters. Rotations are in degrees,
    clockwise; the arms' rest is the drawn pose."""
    A = []

    def a(name, frames, **kw):
        d = {"name": name, "frames": frames}
        d.update(kw)
        A.append(d)

    def f(ms, pose=None, state=None, ease=None):
        d = {"ms": ms}
        if pose:
            d["pose"] = pose
        if state:
            d["state"] = state
        if ease:
            d["ease"] = ease
        return d

    a("Showing", [
        f(120, {"puff": {"op": 1, "s": 0.5}}),
        f(300, {"puff": {"op": 1, "s": 1.15}, "body": {"s": 1.08, "op": 1}, "shadow": {"s": 1, "op": 1}}, ease="out"),
        f(180, {"body": {"s": 1}, "puff": {"op": 0, "s": 1.3}}),
    ], internal=True, fromRest=True, returnMs=80,
      start={"body": {"s": 0.05, "op": 0}, "shadow": {"s": 0.2, "op": 0}, "puff": {"op": 0, "s": 0.3}})
    a("Hiding", [
        f(160, {"puff": {"op": 1, "s": 0.7}, "body": {"sy": 1.06, "sx": 0.96}}),
        f(260, {"puff": {"op": 1, "s": 1.2}, "body": {"s": 0.05, "op": 0}, "shadow": {"s": 0.2, "op": 0}}, ease="in"),
        f(160, {"puff": {"op": 0, "s": 1.4}}),
    ], internal=True, hold=True)
    a("Greet", [
        f(320, {"armL": {"rot": 128}, "foreL": {"rot": 40}, "head": {"rot": -4}}, {"eyes": "happy", "mouth": "smile"}, ease="back"),
        f(190, {"foreL": {"rot": 10}}), f(190, {"foreL": {"rot": 45}}), f(190, {"foreL": {"rot": 10}}),
        f(190, {"foreL": {"rot": 40}}),
        f(380, {"armL": {"rot": 0}, "foreL": {"rot": 0}, "head": {"rot": 0, "y": 3}, "body": {"sy": 0.97},
                "hat": {"rot": -5}}),
        f(450, {}),
    ], returnMs=350)
    a("Announce", [
        f(320, {"armR": {"rot": -100}, "foreR": {"rot": 40}, "wand": {"rot": 60}, "brows": {"y": -2}, "head": {"rot": 3}},
          {"mouth": "open", "eyes": "up"}, ease="back"),
        f(250, {"sparkle": {"op": 1, "s": 1.2}, "wand": {"rot": 50}, "body": {"sy": 1.03}}, ease="back"),
        f(250, {"sparkle": {"op": 1, "s": 0.9, "rot": 20}, "wand": {"rot": 68}, "body": {"sy": 1}}),
        f(250, {"sparkle": {"op": 1, "s": 1.25, "rot": 40}, "wand": {"rot": 52}}),
        f(450, {"sparkle": {"op": 0, "s": 1.5, "rot": 60}, "wand": {"rot": 60}}, {"mouth": "smile", "eyes": "happy"}),
    ], returnMs=350)
    a("GetAttention", [
        f(220, {"exclaim": {"op": 1, "y": 6, "s": 0.6}, "body": {"y": -8, "sy": 1.04},
                "armL": {"rot": 60}, "foreL": {"rot": 40}, "armR": {"rot": -50}, "foreR": {"rot": -30}, "wand": {"rot": 70}},
          {"eyes": "wide", "mouth": "open"}, ease="out"),
        f(180, {"body": {"y": 0, "sy": 1}, "exclaim": {"y": 0, "s": 1.1}}, ease="in"),
        f(160, {"exclaim": {"s": 1}, "foreL": {"rot": 65}, "foreR": {"rot": -55}}),
        f(160, {"foreL": {"rot": 40}, "foreR": {"rot": -30}}),
        f(160, {"foreL": {"rot": 65}, "foreR": {"rot": -55}}),
        f(160, {"foreL": {"rot": 40}, "foreR": {"rot": -30}}, {"mouth": "smile"}),
    ], hold=True)
    a("GetAttentionReturn", [
        f(300, {"exclaim": {"op": 0, "y": -6}, "armL": {"rot": 0}, "foreL": {"rot": 0}, "armR": {"rot": 0}, "foreR": {"rot": 0},
                "wand": {"rot": 0}},
          {"eyes": "open", "mouth": "closed"}),
    ], returnMs=100)
    a("Decline", [
        f(260, {"armL": {"rot": 28}, "foreL": {"rot": -50}, "armR": {"rot": -10}, "foreR": {"rot": 40},
                "brows": {"y": 2, "sy": 0.9}}, {"eyes": "closed", "mouth": "closed"}),
        f(170, {"head": {"rot": -9}}), f(200, {"head": {"rot": 9}}), f(200, {"head": {"rot": -8}}),
        f(200, {"head": {"rot": 6}}), f(180, {"head": {"rot": 0}}),
        f(300, {}),
    ], returnMs=350)
    a("GestureRight", [
        f(380, {"armR": {"rot": -52}, "foreR": {"rot": 44}, "wand": {"rot": 52}, "head": {"rot": 6, "x": 2}, "body": {"rot": 2}},
          {"eyes": "right", "mouth": "smile"}, ease="back"),
        f(170, {"wand": {"rot": 44}}), f(170, {"wand": {"rot": 52}}),
        f(700, {}),
    ], returnMs=380)
    a("Write", [
        f(320, {"armL": {"rot": -22}, "foreL": {"rot": -78}, "book": {"op": 1, "rot": 100}, "wand": {"op": 0},
                "armR": {"rot": -8}, "foreR": {"rot": 150}, "quill": {"op": 1, "rot": -135}, "head": {"rot": -5, "y": 2}},
          {"eyes": "down", "book": "open"}),
        f(200, {"foreR": {"rot": 146, "x": -3}}), f(200, {"foreR": {"rot": 152, "x": 0}}),
        f(200, {"foreR": {"rot": 146, "x": -4}}), f(200, {"foreR": {"rot": 152, "x": 1}}),
        f(200, {"foreR": {"rot": 148, "x": -2}}),
    ], hold=True)
    a("WriteReturn", [
        f(200, {"quill": {"op": 0, "rot": -150}, "book": {"op": 0, "rot": 100}}, {"book": "closed", "eyes": "open"}),
        f(300, {"armL": {"rot": 0}, "foreL": {"rot": 0}, "armR": {"rot": 0}, "foreR": {"rot": 0, "x": 0},
                "wand": {"op": 1}, "head": {"rot": 0, "y": 0}}),
    ], returnMs=100)
    a("Search", [
        f(320, {"wand": {"op": 0}, "magnifier": {"op": 1}, "armR": {"rot": -18}, "foreR": {"rot": -28},
                "head": {"rot": 4}, "body": {"rot": 2}}, {"eyes": "right"}),
        f(500, {"head": {"rot": 6, "x": 2}, "magnifier": {"x": 4, "y": -2}}),
        f(500, {"head": {"rot": -5, "x": -2}, "magnifier": {"x": -6, "y": 2}, "body": {"rot": -2}}, {"eyes": "left"}),
        f(500, {"head": {"rot": 3, "x": 0}, "magnifier": {"x": 2, "y": 0}, "body": {"rot": 1}}, {"eyes": "right"}),
        f(400, {"magnifier": {"s": 1.15}}, {"eyes": "wide"}),
        f(300, {"magnifier": {"op": 0, "s": 1}, "wand": {"op": 1}}, {"eyes": "open"}),
    ], returnMs=350)
    a("Read", [
        f(320, {"armL": {"rot": -22}, "foreL": {"rot": -78}, "book": {"op": 1, "rot": 100}, "head": {"rot": -4, "y": 2}},
          {"eyes": "down", "book": "open"}),
        f(700, {"head": {"rot": -2}}), f(700, {"head": {"rot": -6}}),
        f(220, {"book": {"sx": 0.8, "rot": 100}}), f(220, {"book": {"sx": 1, "rot": 100}}),
        f(700, {"head": {"rot": -3}}),
        f(250, {"book": {"op": 0, "rot": 100}}, {"eyes": "open", "book": "closed"}),
    ], returnMs=350)
    a("Think", [
        f(420, {"armR": {"rot": 18}, "foreR": {"rot": -104}, "wand": {"op": 0}, "head": {"rot": -6},
                "brows": {"y": -2}}, {"eyes": "up", "mouth": "closed"}),
        f(900, {"head": {"rot": -8}}), f(700, {"head": {"rot": -4}}, {"eyes": "left"}),
        f(600, {"head": {"rot": -7}}, {"eyes": "up"}),
        f(300, {"wand": {"op": 1}}),
    ], returnMs=400)
    a("Surprised", [
        f(150, {"body": {"y": -14, "sy": 1.05}, "hat": {"y": -9, "rot": 5}, "brows": {"y": -4},
                "armL": {"rot": 40}, "foreL": {"rot": 30}, "armR": {"rot": -40}, "foreR": {"rot": -20},
                "wand": {"rot": 55}, "exclaim": {"op": 1}}, {"eyes": "wide", "mouth": "round"}, ease="out"),
        f(200, {"body": {"y": 0, "sy": 0.96}, "hat": {"y": -4}}, ease="in"),
        f(150, {"body": {"sy": 1}, "hat": {"y": 0, "rot": 0}}),
        f(600, {"exclaim": {"op": 0}}),
    ], returnMs=350)
    a("Lookright", [
        f(300, {"head": {"rot": 7, "x": 3}, "body": {"rot": 1.5}}, {"eyes": "right"}),
        f(900, {}),
        f(200, {}, {"eyes": "closed"}), f(80, {}, {"eyes": "right"}),
        f(500, {}),
    ], returnMs=350)
    # Idle moves: small, now and then.
    a("Idle1", [f(250, {}, {"eyes": "left"}), f(700, {"head": {"rot": -3}}), f(250, {}, {"eyes": "right"}),
                f(700, {"head": {"rot": 3}})], internal=True, returnMs=400)
    a("Idle2", [f(700, {"body": {"sy": 1.015}, "head": {"y": -1.5}, "armL": {"rot": 3}, "armR": {"rot": -3}}),
                f(700, {"body": {"sy": 1}, "head": {"y": 0}, "armL": {"rot": 0}, "armR": {"rot": 0}}),
                f(700, {"body": {"sy": 1.015}, "head": {"y": -1.5}})], internal=True, returnMs=600)
    a("Idle3", [f(300, {"wand": {"rot": -14}, "sparkle": {"op": 0.8, "s": 0.7}}), f(300, {"wand": {"rot": 10}, "sparkle": {"op": 0.6, "rot": 30}}),
                f(300, {"wand": {"rot": 0}, "sparkle": {"op": 0, "rot": 60}})], internal=True, returnMs=300)
    a("Speaking", [f(500, {"head": {"rot": 1.8}, "brows": {"y": -0.8}}), f(600, {"head": {"rot": -1.5}, "brows": {"y": 0}}),
                   f(450, {"head": {"rot": 0.8}, "foreR": {"rot": -6}}), f(550, {"head": {"rot": -1}, "foreR": {"rot": 0}})],
      internal=True, loop=True)
    return A


def fit(animations, parts):
    """Leaves out the parts and drawings a character does not have."""
    ids = {p["id"] for p in parts} | {"root"}
    states = {p["id"]: {s["name"] for s in p.get("states", [])} for p in parts}
    out = []
    for a in animations:
        a = json.loads(json.dumps(a))
        for fr in a["frames"] + [a.get("start", {})]:
            for key in ("pose", "state"):
                if key in fr:
                    fr[key] = {k: v for k, v in fr[key].items() if k in ids
                               and (key == "pose" or v in states.get(k, ()))}
        if "start" in a:
            a["start"] = {k: v for k, v in a["start"].items() if k in ids}
            a["start"] = {"pose": a["start"]}
        out.append(a)
    return out


def write(character):
    character = dict(character)
    character["animations"] = fit(anims(), character["parts"])
    doc = {"format": "brunavelo-character", "version": 1}
    doc.update(character)
    os.makedirs(OUT, exist_ok=True)
    path = os.path.join(OUT, character["name"] + ".acs")
    with open(path, "w", encoding="utf-8") as fh:
        json.dump(doc, fh, ensure_ascii=False, indent=1)
        fh.write("\n")
    print(path)


if __name__ == "__main__":
    write(merlin())
    write(chispa())

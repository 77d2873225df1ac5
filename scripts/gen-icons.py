#!/usr/bin/env python3
"""Writes the picture buttons of the main window's navigation pages:
shell/resources/nav/<name>.svg, a rounded square in the colour of the
function's module with a white line drawing on it. Run it again after
changing a drawing; the SVG files are kept in the repository."""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell", "resources", "nav")

# Module colours (top, bottom of the gradient).
COLOURS = {
    "sys": ("#5b8bd0", "#2f5fa8"),
    "warn": ("#f0a04b", "#d0702a"),
    "item": ("#4fb38a", "#2a8a64"),
    "measure": ("#3fa7c0", "#207f98"),
    "dic": ("#8a7fd0", "#5f54a8"),
    "report": ("#e07a7a", "#b84a4a"),
    "train": ("#c59a3c", "#9a7220"),
    "flow": ("#6d8fb0", "#48698a"),
}

S = 'fill="none" stroke="#fff" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"'
F = 'fill="#fff"'

GLYPHS = {
    # ledger book
    "f14": f'<rect x="18" y="14" width="28" height="36" rx="3" {S}/><path d="M24 14v36M29 23h12M29 30h12M29 37h8" {S}/>',
    # gauge with needle: calibration
    "f21": f'<path d="M14 42a18 18 0 1 1 36 0" {S}/><path d="M32 42l9-12" {S}/><circle cx="32" cy="42" r="3" {F}/><path d="M18 34l3 1.5M32 24v3.5M46 34l-3 1.5" {S}/>',
    # notice: megaphone
    "f22": f'<path d="M16 28h8l16-9v26l-16-9h-8z" {S}/><path d="M22 37l3 9h5l-2-8" {S}/><path d="M46 26a8 8 0 0 1 0 12" {S}/>',
    # repair: wrench
    "f15": f'<path d="M40 14a9 9 0 0 0-9 12L16 41a4 4 0 0 0 6 6l15-15a9 9 0 0 0 12-9l-6 4-5-2-1-5z" {S}/>',
    # loan: two arrows
    "f16": f'<path d="M16 24h30l-7-7M48 40H18l7 7" {S}/>',
    # numbering: 123 tag
    "f17": f'<rect x="12" y="20" width="40" height="24" rx="4" {S}/><path d="M19 28l3-2v12M27 28a3 3 0 0 1 6 1c0 3-6 5-6 9h6M38 27h5l-3 4a3.5 3.5 0 1 1-2 6" {S}/>',
    # class tree
    "f18": f'<rect x="26" y="12" width="12" height="9" rx="2" {S}/><rect x="12" y="43" width="12" height="9" rx="2" {S}/><rect x="40" y="43" width="12" height="9" rx="2" {S}/><path d="M32 21v11M18 43v-11h28v11" {S}/>',
    # environment: thermometer
    "f20": f'<path d="M28 38V16a4 4 0 0 1 8 0v22a8 8 0 1 1-8 0z" {S}/><circle cx="32" cy="44" r="3.5" {F}/><path d="M32 41V24M42 20h6M42 27h4M42 34h6" {S}/>',
    # annual plan: calendar with tick
    "f55": f'<rect x="14" y="17" width="36" height="32" rx="3" {S}/><path d="M14 26h36M23 13v8M41 13v8M24 38l5 5 11-10" {S}/>',
    # password: key
    "f4": f'<circle cx="24" cy="32" r="8" {S}/><path d="M32 32h18M44 32v7M50 32v5" {S}/>',
    # company: building
    "f5": f'<path d="M16 50V16h20v34M36 26h12v24M12 50h40" {S}/><path d="M22 22h3M28 22h3M22 29h3M28 29h3M22 36h3M28 36h3M41 33h3M41 40h3" {S}/>',
    # backup: database cylinder with arrow
    "f6": f'<ellipse cx="28" cy="18" rx="13" ry="5" {S}/><path d="M15 18v26c0 3 6 5 13 5M41 18v12M15 31c0 3 6 5 13 5" {S}/><path d="M44 36v14M38 44l6 6 6-6" {S}/>',
    # input method: keyboard
    "f8": f'<rect x="10" y="20" width="44" height="26" rx="3" {S}/><path d="M17 28h2M24 28h2M31 28h2M38 28h2M45 28h2M17 34h2M24 34h2M31 34h2M38 34h2M45 34h2M22 40h20" {S}/>',
    # rights: shield
    "f3": f'<path d="M32 12l16 6v12c0 11-7 18-16 22-9-4-16-11-16-22V18z" {S}/><path d="M25 32l5 5 10-10" {S}/>',
    # clearing: eraser
    "f9": f'<path d="M14 40l18-18 14 14-12 12H22z" {S}/><path d="M25 29l14 14M34 48h18" {S}/>',
    # operators: person with gear
    "f31": f'<circle cx="26" cy="22" r="7" {S}/><path d="M12 48c0-9 6-14 14-14 3 0 6 1 8 2" {S}/><circle cx="44" cy="42" r="5" {S}/><path d="M44 33v3M44 48v3M35 42h3M50 42h3M38 36l2 2M48 46l2 2M38 48l2-2M48 38l2-2" {S}/>',
    # import: sheet with arrow in
    "f2": f'<rect x="26" y="12" width="26" height="36" rx="3" {S}/><path d="M32 22h14M32 30h14M32 38h14" {S}/><path d="M10 30h14M18 24l6 6-6 6" {S}/>',
    # sender mailbox: envelope with arrow out
    "f36": f'<rect x="10" y="20" width="34" height="24" rx="3" {S}/><path d="M10 22l17 12 17-12" {S}/><path d="M42 48h12M49 43l5 5-5 5" {S}/>',
    # receiving mailbox: envelope with arrow in
    "f37": f'<rect x="20" y="20" width="34" height="24" rx="3" {S}/><path d="M20 22l17 12 17-12" {S}/><path d="M8 48h12M15 43l5 5-5 5" {S}/>',
    # work reminders: bell
    "f11": f'<path d="M20 42V30a12 12 0 0 1 24 0v12l4 4H16z" {S}/><path d="M28 50a4 4 0 0 0 8 0M32 14v4" {S}/>',
    # due query: magnifier with clock
    "f12": f'<circle cx="28" cy="28" r="13" {S}/><path d="M38 38l12 12M28 21v7l5 3" {S}/>',
    # dictionary: book with letters
    "f24": f'<path d="M14 16h14a4 4 0 0 1 4 4v30a4 4 0 0 0-4-4H14zM50 16H36a4 4 0 0 0-4 4v30a4 4 0 0 1 4-4h14z" {S}/><path d="M18 36l4-12 4 12M19 32h6M38 24h8l-8 12h8" {S}/>',
    # personnel: two people
    "f25": f'<circle cx="24" cy="24" r="7" {S}/><circle cx="42" cy="26" r="5.5" {S}/><path d="M10 48c0-8 6-13 14-13s14 5 14 13M40 36c7 0 13 4 13 11" {S}/>',
    # inspection norms: document with tick
    "f26": f'<path d="M18 12h20l10 10v30H18z" {S}/><path d="M38 12v10h10M25 38l5 5 10-11" {S}/>',
    # standards: balance
    "f27": f'<path d="M32 14v34M20 50h24M16 22h32" {S}/><path d="M16 22l-6 14a6 6 0 0 0 12 0zM48 22l-6 14a6 6 0 0 0 12 0z" {S}/>',
    # departments: organisation chart
    "f28": f'<rect x="24" y="12" width="16" height="10" rx="2" {S}/><rect x="10" y="42" width="12" height="9" rx="2" {S}/><rect x="26" y="42" width="12" height="9" rx="2" {S}/><rect x="42" y="42" width="12" height="9" rx="2" {S}/><path d="M32 22v10M16 42v-10h32v10M32 32v10" {S}/>',
    # calibration organisation: building with gauge
    "f29": f'<path d="M12 50V22l14-8 14 8v28M8 50h48" {S}/><path d="M20 44a6 6 0 0 1 12 0M26 44l3-4" {S}/><path d="M44 30h8v20" {S}/>',
    # repair organisation: building with wrench
    "f30": f'<path d="M12 50V22l14-8 14 8v28M8 50h48" {S}/><path d="M44 28a5 5 0 0 0 6 6l-3 3-8 8-3-3 8-8z" {S}/><path d="M20 32h12M20 40h12" {S}/>',
    # result statistics: bar chart
    "f39": f'<path d="M12 50h40M12 50V14" {S}/><path d="M20 50V36M30 50V24M40 50V30M50 50V18" stroke="#fff" stroke-width="6" stroke-linecap="butt"/>',
    # fee statistics: coin with yuan sign
    "f40": f'<circle cx="32" cy="32" r="18" {S}/><path d="M25 22l7 9 7-9M32 31v13M25 33h14M25 39h14" {S}/>',
    # fee list: list with coin
    "f41": f'<path d="M12 18h22M12 28h22M12 38h14" {S}/><circle cx="42" cy="40" r="10" {S}/><path d="M38 35l4 5 4-5M42 40v6M38 42h8" {S}/>',
    # instruments per department: pie chart
    "f42": f'<path d="M30 14a18 18 0 1 0 18 18H30z" {S}/><path d="M35 10v17h17A17 17 0 0 0 35 10z" {S}/>',
    # training companies: building with flag
    "f44": f'<path d="M14 50V24h24v26M38 32h12v18M10 50h44M26 24V10l10 4-10 4" {S}/><path d="M20 30h3M29 30h3M20 38h3M29 38h3" {S}/>',
    # teachers: person at a board
    "f45": f'<rect x="24" y="12" width="30" height="22" rx="2" {S}/><circle cx="16" cy="30" r="5" {S}/><path d="M8 50c0-7 3-11 8-11s8 4 8 11M20 36l10-6" {S}/>',
    # courseware: slide with play
    "f46": f'<rect x="10" y="14" width="44" height="30" rx="3" {S}/><path d="M28 22v14l12-7z" {S}/><path d="M24 52h16M32 44v8" {S}/>',
    # training plans: calendar with clock
    "f47": f'<rect x="10" y="16" width="32" height="30" rx="3" {S}/><path d="M10 25h32M18 12v8M34 12v8" {S}/><circle cx="44" cy="42" r="10" {S}/><path d="M44 37v5l3 2" {S}/>',
    # trainees: graduate cap
    "f48": f'<path d="M8 26l24-10 24 10-24 10z" {S}/><path d="M18 31v10c0 4 6 7 14 7s14-3 14-7V31M52 28v12" {S}/>',
    # assessments: checklist
    "f49": f'<rect x="14" y="12" width="36" height="40" rx="3" {S}/><path d="M20 23l3 3 5-6M32 23h12M20 34l3 3 5-6M32 34h12M32 44h12" {S}/>',
    # cost analysis: line chart with coin
    "f51": f'<path d="M10 50h44M10 50V14" {S}/><path d="M16 42l10-10 8 6 14-16" {S}/><circle cx="46" cy="40" r="7" {S}/><path d="M43 37l3 3 3-3M46 40v4" {S}/>',
    # trace information: chain links
    "trace": f'<path d="M28 36l8-8" {S}/><path d="M26 30l-6 6a6 6 0 0 0 8 8l6-6M38 34l6-6a6 6 0 0 0-8-8l-6 6" {S}/>',
}

MODULE = {
    "f14": "item", "f15": "item", "f16": "item", "f17": "item", "f18": "item",
    "f21": "measure", "f22": "measure", "f55": "measure", "f20": "measure",
    "f4": "sys", "f5": "sys", "f6": "sys", "f8": "sys", "f3": "sys", "f9": "sys",
    "f31": "sys", "f2": "sys", "f36": "sys", "f37": "sys",
    "f11": "warn", "f12": "warn",
    "f24": "dic", "f25": "dic", "f26": "dic", "f27": "dic", "f28": "dic", "f29": "dic", "f30": "dic",
    "f39": "report", "f40": "report", "f41": "report", "f42": "report",
    "f44": "train", "f45": "train", "f46": "train", "f47": "train", "f48": "train", "f49": "train",
    "f51": "train",
    "trace": "flow",
}


def icon(name, glyph):
    top, bottom = COLOURS[MODULE[name]]
    return (
        '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">\n'
        f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
        f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/>'
        '</linearGradient></defs>\n'
        '<rect x="2" y="2" width="60" height="60" rx="12" fill="url(#g)"/>\n'
        '<rect x="2.5" y="2.5" width="59" height="59" rx="11.5" fill="none" '
        'stroke="#ffffff" stroke-opacity="0.35"/>\n'
        f'{glyph}\n</svg>\n'
    )


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name, glyph in GLYPHS.items():
        with open(os.path.join(ROOT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(icon(name, glyph))


if __name__ == "__main__":
    main()

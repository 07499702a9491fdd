# SPDX-License-Identifier: MIT
# Where the program's form (app/mainwindow.ui) puts its widgets, for scripts
# that click the real window: read off the form, not copied from it. Needs
# common.sh.

# form_point <object name> centre|indicator: prints the window-local point
# "x y" of the widget's centre, or of a radio button's indicator (the square
# of the button's height at its left end, where styles draw it).
form_point() {
    python3 - "$repo_root/app/mainwindow.ui" "$1" "$2" <<'PYTHON'
import sys
import xml.etree.ElementTree as ET

ui, name, where = sys.argv[1:]


def geometry(widget):
    for prop in widget.findall('property'):
        if prop.get('name') == 'geometry':
            rect = prop.find('rect')
            return [int(rect.find(key).text) for key in ('x', 'y', 'width', 'height')]
    return [0, 0, 0, 0]


# Positions in the form are relative to the parent widget; the window itself
# is the origin.
def find(widget, x, y, is_window):
    left, top, width, height = [0, 0, 0, 0] if is_window else geometry(widget)
    x, y = x + left, y + top
    if widget.get('name') == name:
        if where == 'indicator':
            return x + height // 2, y + height // 2
        return x + width // 2, y + height // 2
    for child in widget.findall('widget'):
        found = find(child, x, y, False)
        if found:
            return found
    return None


point = find(ET.parse(ui).getroot().find('widget'), 0, 0, True)
if point is None:
    sys.exit(f'form_point: no widget {name} in {ui}')
print(*point)
PYTHON
}

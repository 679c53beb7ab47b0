"""The exit statuses are listed once for the user, in docs/guide.md, and each
manual page's EXIT STATUS section must give the same statuses for its
programs: a status added to one and not the other fails here.

Standard library only; reads the source tree.
"""

import os
import re
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# Which page covers which programs' statuses.
PAGES = {"vantrel.1": ("vantrel", "vantrelb"), "vantrelctl.1": ("vantrelctl",), "vantrel-web.1": ("vantrel-web",)}
SIGNALLED = "128 + N"


def guide_statuses():
    """{program: set of statuses} from the guide's exit-status tables."""
    with open(os.path.join(ROOT, "docs", "guide.md")) as f:
        text = f.read()
    out = {}
    for programs, body in re.findall(r"<!-- exit-status: ([^>]*?) -->\n(.*?)<!-- end exit-status -->", text, re.S):
        statuses = set(re.findall(r"^\| (\d+|128 \+ N) \|", body, re.M))
        for program in programs.split():
            out[program] = statuses
    return out


def page_statuses(page):
    """The statuses a page's EXIT STATUS section gives: each .TP entry, and
    the signal's 128 + N when the section speaks of it."""
    with open(os.path.join(ROOT, "docs", "man", page)) as f:
        text = f.read()
    section = re.search(r"^\.SH EXIT STATUS\n(.*?)(?=^\.SH )", text, re.S | re.M).group(1)
    statuses = set(re.findall(r"^\.TP\n\.B (\d+)$", section, re.M))
    if re.search(r"128 (\+|plus) ", section):
        statuses.add(SIGNALLED)
    return statuses


class ExitStatus(unittest.TestCase):
    def test_every_program_has_its_list_in_the_guide(self):
        found = guide_statuses()
        for programs in PAGES.values():
            for program in programs:
                self.assertIn(program, found)
                self.assertIn("0", found[program])
                self.assertIn(SIGNALLED, found[program])

    def test_each_page_gives_the_statuses_the_guide_lists(self):
        found = guide_statuses()
        for page, programs in PAGES.items():
            statuses = page_statuses(page)
            self.assertGreaterEqual(len(statuses), 4, page + ": its entries were not found")
            for program in programs:
                with self.subTest(page=page, program=program):
                    self.assertEqual(statuses, found[program])


if __name__ == "__main__":
    unittest.main()

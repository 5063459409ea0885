"""What a cell may hold and how wide it is, and the figures as df writes them."""

import unittest

from hostlens_report.table import Column, table
from hostlens_report.text import clip, display_width, df_size, printable, use_percent

KIB, MIB, GIB = 1024, 1024**2, 1024**3


class ClipTest(unittest.TestCase):
    def test_clipped_texts_take_at_most_their_columns(self):
        # (text, columns, what fits)
        cases = [("short", 10, "short"),
                 ("exactly10!", 10, "exactly10!"),
                 ("eleven-long", 10, "eleven-lo+"),
                 ("漢字漢字漢字", 6, "漢字+"),  # two columns each: a third would not fit
                 ("a漢字", 4, "a漢+"),
                 ("e\u0301e\u0301e\u0301", 3, "e\u0301e\u0301e\u0301")]  # accents take none
        for text, columns, expected in cases:
            with self.subTest(text=text, columns=columns):
                self.assertEqual(clip(text, columns), expected)
                self.assertLessEqual(display_width(clip(text, columns)), columns)

    def test_control_characters_never_reach_the_terminal(self):
        self.assertEqual(printable("evil\x1b[2J\rname\u202e\x7f"), "evil?[2J?name??")
        self.assertEqual(printable("naïve 漢字"), "naïve 漢字")

    def test_a_table_fits_its_width_whatever_its_cells(self):
        columns = (Column("pid", 10, ">"), Column("name", 80))
        rows = [(1, "x" * 200), (22, "漢" * 100), (333, "tab\there")]
        lines = table(columns, rows, width=40)
        self.assertEqual(lines[0], "pid name")
        for line in lines:
            self.assertLessEqual(display_width(line), 40, line)
        self.assertEqual(lines[1], "  1 " + "x" * 35 + "+")
        self.assertEqual(lines[3], "333 tab?here")


class DfFiguresTest(unittest.TestCase):
    def test_sizes_round_up_as_df_h_does(self):
        cases = [(0, "0"), (1023, "1023"), (KIB, "1.0K"), (KIB + 1, "1.1K"),
                 (10 * KIB - 1, "10K"), (10 * KIB, "10K"), (10 * KIB + 1, "11K"),
                 (1023 * KIB + 512, "1.0M"),  # 1023.5K rounds up to the next unit
                 (int(19.4 * GIB), "20G"), (int(9.81 * GIB), "9.9G"), (252 * GIB, "252G"),
                 (1024**4 * 3, "3.0T")]
        for count, expected in cases:
            with self.subTest(count=count):
                self.assertEqual(df_size(count), expected)

    def test_use_is_used_over_used_and_available_rounded_up(self):
        # (used, available, Use%)
        cases = [(0, 100, 0), (1, 1000, 1), (500, 500, 50), (501, 499, 51),
                 (95, 0, 100),  # full up to the blocks reserved for root
                 (0, 0, None)]
        for used, available, expected in cases:
            with self.subTest(used=used, available=available):
                self.assertEqual(use_percent(used, available), expected)


if __name__ == "__main__":
    unittest.main()

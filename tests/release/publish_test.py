#!/usr/bin/env python3
"""release.py publish against real programs: the version text carries the signed length and
SHA-256, and a program is published only as the version its version resource names.
  publish_test.py PROGRAM_WITH_VERSION_1_2 PROGRAM_WITHOUT_VERSION_RESOURCE KEY.pem"""
import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RELEASE = os.path.join(ROOT, "tools", "release.py")
PRODUCT, STAND_IN, KEY = sys.argv[1:4]


def publish(program, version, out):
    return subprocess.run([sys.executable, RELEASE, "publish", "--program", program, "--version",
                           version, "--site", "http://h/", "--file-name", "PlinthwoodX5.exe",
                           "--key", KEY, "--out", out], capture_output=True, text=True)


def field(text, name):
    start = text.index(name + "=") + len(name) + 1
    return text[start:text.index(name + "结束", start)]


class Publish(unittest.TestCase):
    def test_the_version_resource_decides(self):
        cases = [("V1.2", True), ("V1.2.0", True), ("V1.2.0.0", True), ("V1.3", False),
                 ("V1.10", False), ("V2", False), ("V1.2.0.0.0", False), ("V1.2.1", False)]
        for version, accepted in cases:
            with self.subTest(version=version), tempfile.TemporaryDirectory() as out:
                done = publish(PRODUCT, version, out)
                self.assertEqual(done.returncode == 0, accepted, done.stderr)
                self.assertEqual(os.path.exists(os.path.join(out, "version.txt")), accepted)
                if not accepted:
                    self.assertIn("1.2.0.0", done.stderr)

    def test_a_stand_in_without_a_version_resource_is_published_with_a_warning(self):
        with tempfile.TemporaryDirectory() as out:
            done = publish(STAND_IN, "V1.3", out)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("warning", done.stderr)
            self.assertIn("no version resource", done.stderr)

    def test_the_version_text_carries_the_signed_length_and_digest(self):
        with tempfile.TemporaryDirectory() as out:
            done = publish(PRODUCT, "V1.2", out)
            self.assertEqual(done.returncode, 0, done.stderr)
            text = open(os.path.join(out, "version.txt"), "rb").read().decode("gbk")
            data = open(PRODUCT, "rb").read()
            self.assertEqual(field(text, "下一版本长度"), str(len(data)))
            self.assertEqual(field(text, "下一版本摘要"), hashlib.sha256(data).hexdigest())
            self.assertEqual(len(field(text, "下一版本签名")), 128)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])

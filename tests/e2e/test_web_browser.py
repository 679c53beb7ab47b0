"""vantrel-web in a real browser: headless Chromium at a phone's size
(360 x 800), driven by Selenium, against vantrel-sim on a pseudo-terminal
in real time. What a crew does on the page, and what the page says back.
Each test keeps a screenshot of its last screen in VANTREL_WEB_SHOTS
(the build's web-screenshots/).

A test that acts "while a pass runs" waits for the pass's stage on the
server's events stream (webrig.Events), never for a time.

Env: VANTREL_WEB, VANTRELCTL and VANTREL_SIM give the binaries; Debian's
chromium, chromium-driver and python3-selenium.
"""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import simrig
import test_web_tls
import webrig

try:
    import selenium  # noqa: F401
except ImportError:  # Debian's python3-selenium, under another interpreter's path
    sys.path.append("/usr/lib/python3/dist-packages")
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:
    webdriver = None

CHROMIUM = shutil.which("chromium")
DRIVER = shutil.which("chromedriver")
SHOTS = os.environ.get("VANTREL_WEB_SHOTS") or os.path.join(tempfile.gettempdir(), "vantrel-web-screenshots")
# Wide: a Pacific Crest read takes about 14 s of line time, a scan about 35 s.
WAIT = 180
PACIFIC_D = ["--radio", "pacific", "--radio-port", "D"]


def ready():
    return webrig.WEB and webrig.CTL and simrig.SIM and webdriver and CHROMIUM and DRIVER


class Phone:
    """One headless Chromium the size of a phone, with a profile of its own."""

    def __init__(self, downloads=None, trusted_key=None):
        self.profile = tempfile.mkdtemp(prefix="vantrel-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=360,800", "--user-data-dir=" + self.profile]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if trusted_key:
            # The test's self-signed certificate, by its key's hash: that one alone.
            options.add_argument("--ignore-certificate-errors-spki-list=" + trusted_key)
        if downloads:
            options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                                      "download.prompt_for_download": False})
        self.driver = webdriver.Chrome(service=Service(DRIVER), options=options)
        self.driver.set_window_size(360, 800)
        if downloads:
            self.driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})

    def open(self, url):
        self.driver.get(url)
        # Paired and loaded: the families' forms have come.
        self.wait(lambda d: "radio:" in d.find_element(By.ID, "target").text)

    def wait(self, condition, timeout=WAIT):
        return WebDriverWait(self.driver, timeout, poll_frequency=0.1).until(condition)

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def wait_text(self, element_id, *words, timeout=WAIT):
        """Waits until the element's text holds every word; the text."""
        self.wait(lambda d: all(w in d.find_element(By.ID, element_id).text for w in words), timeout)
        return self.text(element_id)

    def click(self, element_id):
        element = self.driver.find_element(By.ID, element_id)
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
        self.wait(lambda d: element.is_enabled())
        element.click()

    def choose(self, setting, value):
        Select(self.driver.find_element(By.ID, "set-" + setting)).select_by_value(value)

    def read(self):
        self.click("showButton")
        self.wait(lambda d: d.find_elements(By.ID, "set-channel") or d.find_elements(By.ID, "set-role"))

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        self.driver.save_screenshot(os.path.join(SHOTS, name + ".png"))

    def full_shot(self, name):
        """The whole page, as tall as it is, at the phone's width."""
        height = self.driver.execute_script("return document.documentElement.scrollHeight")
        self.driver.set_window_size(360, max(800, height + 20))
        self.shot(name)
        self.driver.set_window_size(360, 800)

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


@unittest.skipUnless(ready(), "VANTREL_WEB, VANTRELCTL, VANTREL_SIM, chromium, chromedriver and selenium")
class OnAPhone(unittest.TestCase):
    def setUp(self):
        self.phones = []
        self.tmp = tempfile.TemporaryDirectory(prefix="vantrel-web-test-")

    def snap(self):
        """The last screen of each phone, while the server still serves it."""
        for i, phone in enumerate(self.phones):
            try:
                phone.shot(self._testMethodName + ("" if i == 0 else "-%d" % (i + 1)))
            except Exception:  # a phone gone with the failure being reported
                pass
        self.snapped = True

    def tearDown(self):
        # A test that failed part way keeps its last screen too.
        if not getattr(self, "snapped", False):
            self.snap()
        for phone in self.phones:
            try:
                phone.quit()
            except Exception:
                pass
        self.tmp.cleanup()

    def watch(self, web):
        """The test's own session and events stream; the phones pair with new codes."""
        web.pair()
        events = web.events()
        self.addCleanup(events.close)
        return events

    def phone(self, downloads=None, trusted_key=None):
        p = Phone(downloads, trusted_key)
        self.phones.append(p)
        return p

    def test_scan_show_set_a_channel_and_a_link_speed_verified_then_undo(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path) as web:
            phone = self.phone()
            phone.open(web.url)
            # The first load, for the figures (not judged here).
            timing = phone.driver.execute_script(
                "const n = performance.getEntriesByType('navigation')[0];"
                "return {bytes: n.transferSize, body: n.decodedBodySize, load: n.loadEventEnd - n.startTime};")
            os.makedirs(SHOTS, exist_ok=True)
            with open(os.path.join(SHOTS, "first-load.json"), "w") as f:
                json.dump(timing, f)
            phone.click("scanButton")
            found = phone.wait_text("scanOut", "port C", "port D", "spread", "pacific")
            self.assertIn("nothing answered", found)
            phone.full_shot("scan")
            phone.driver.find_element(By.XPATH, "//li[starts-with(., 'port D')]/button").click()
            self.assertIn("pacific, receiver port D", phone.text("target"))
            phone.read()
            settings = phone.text("showOut")
            self.assertIn("channel 2 (tx 451.5000 rx 451.5000 MHz)", settings)
            self.assertIn("link-speed 9600", settings)
            phone.choose("channel", "4")
            phone.choose("link-speed", "4800")
            phone.full_shot("form")
            phone.click("programButton")
            verdict = phone.wait_text("programOut", "Verified")
            self.assertIn("channel: 2 (tx 451.5000 rx 451.5000 MHz) → 4 (tx 460.0125 rx 465.0125 MHz)", verdict)
            self.assertIn("link-speed: 9600 → 4800", verdict)
            # The settings shown are the radio's as read back, not the ones from before.
            settings = phone.wait_text("showOut", "As read back after the change")
            self.assertIn("channel 4 (tx 460.0125 rx 465.0125 MHz)", settings)
            self.assertIn("link-speed 4800", settings)
            phone.full_shot("verified")
            self.assertEqual([(c["command"], c["outcome"]) for c in web.history()], [("set", "verified")])

            phone.click("undoButton")
            phone.wait_text("undoOut", "Undone and verified")
            phone.wait_text("historyOut", "set", "verified, undone")
            self.assertEqual([c["command"] for c in web.history()], ["set", "undo"])
            status, out, err = web.ctl(*PACIFIC_D, "show", "--json")
            self.assertEqual(json.loads(out)["settings"]["link-speed"], 9600, err)
            self.snap()

    def test_over_https_the_page_pairs_reads_and_programs(self):
        cert, key = test_web_tls.make_certificate(self.tmp.name, "server")
        public = test_web_tls.openssl("x509", "-noout", "-pubkey", "-in", cert)
        der = subprocess.run([test_web_tls.OPENSSL, "pkey", "-pubin", "-outform", "der"], input=public.encode(),
                             capture_output=True, check=True, timeout=60).stdout
        spki = base64.b64encode(hashlib.sha256(der).digest()).decode()
        with simrig.LinkedSim() as sim, webrig.Web(sim.path, PACIFIC_D + ["--tls-cert", cert, "--tls-key", key],
                                                   tls=test_web_tls.trusting(cert)) as web:
            self.assertTrue(web.url.startswith("https://"))
            events = self.watch(web)
            phone = self.phone(trusted_key=spki)
            phone.open(web.post("pair")[2]["url"])
            timing = phone.driver.execute_script(
                "const n = performance.getEntriesByType('navigation')[0];"
                "return {bytes: n.transferSize, body: n.decodedBodySize, load: n.loadEventEnd - n.startTime,"
                " secure: window.isSecureContext, protocol: location.protocol};")
            os.makedirs(SHOTS, exist_ok=True)
            with open(os.path.join(SHOTS, "first-load-https.json"), "w") as f:
                json.dump(timing, f)
            self.assertEqual((timing["secure"], timing["protocol"]), (True, "https:"))
            phone.read()
            self.assertIn("link-speed 9600", phone.text("showOut"))
            phone.choose("link-speed", "4800")
            phone.click("programButton")
            # The pass's progress reaches the page over the same TLS.
            events.wait_for("stage", lambda d: d["text"] == "programming the radio")
            phone.wait_text("busy", "busy: set")
            verdict = phone.wait_text("programOut", "Verified")
            self.assertIn("link-speed: 9600 → 4800", verdict)
            self.assertEqual([(c["command"], c["outcome"]) for c in web.history()], [("set", "verified")])
            self.snap()

    def test_a_refused_write_is_named(self):
        with simrig.LinkedSim(["--set", "D.refuse-commands=32"]) as sim, webrig.Web(sim.path, PACIFIC_D) as web:
            phone = self.phone()
            phone.open(web.url)
            phone.read()
            phone.choose("sensitivity", "high")
            phone.click("programButton")
            verdict = phone.wait_text("programOut", "Differs")
            self.assertIn("did not take sensitivity", verdict)
            self.assertIn("sensitivity: high wanted, the radio holds moderate", verdict)
            self.snap()

    def test_save_a_profile_to_the_phone_and_apply_it(self):
        downloads = os.path.join(self.tmp.name, "downloads")
        os.makedirs(downloads)
        with simrig.LinkedSim() as sim, webrig.Web(sim.path, PACIFIC_D) as web:
            phone = self.phone(downloads)
            phone.open(web.url)
            phone.click("saveButton")
            phone.wait_text("applyOut", "Saved")
            phone.wait(lambda d: [f for f in os.listdir(downloads) if f.endswith(".json")])
            saved = os.path.join(downloads, [f for f in os.listdir(downloads) if f.endswith(".json")][0])
            with open(saved) as f:
                self.assertEqual(json.load(f)["settings"]["channel"]["number"], 2)
            # Another channel meanwhile; the profile puts the one saved back.
            status, out, err = web.ctl(*PACIFIC_D, "set", "channel=7")
            self.assertEqual(status, 0, out + err)
            phone.driver.find_element(By.ID, "applyFile").send_keys(saved)
            phone.click("applyButton")
            verdict = phone.wait_text("applyOut", "Verified")
            self.assertIn("channel: 7 (tx 462.5500 rx 462.5500 MHz) → 2 (tx 451.5000 rx 451.5000 MHz)", verdict)
            self.snap()

    def test_check_a_base_and_a_rover_that_cannot_talk(self):
        base = {"vantrel-profile": 1, "family": "pacific", "settings": {
            "channel": {"number": 4, "tx-mhz": 460.0125, "rx-mhz": 465.0125}, "sensitivity": "low",
            "link-speed": 9600}}
        rover = {"vantrel-profile": 1, "family": "pacific", "settings": {
            "channel": {"number": 2, "tx-mhz": 451.5, "rx-mhz": 451.5}, "sensitivity": "moderate",
            "link-speed": 4800}}
        paths = []
        for name, profile in (("base.json", base), ("rover.json", rover)):
            paths.append(os.path.join(self.tmp.name, name))
            with open(paths[-1], "w") as f:
                json.dump(profile, f)
        with simrig.LinkedSim() as sim, webrig.Web(sim.path, PACIFIC_D) as web:
            phone = self.phone()
            phone.open(web.url)
            phone.driver.find_element(By.ID, "checkFiles").send_keys("\n".join(paths))
            Select(phone.driver.find_element(By.ID, "baseFile")).select_by_visible_text("base.json")
            phone.click("checkButton")
            findings = phone.wait_text("checkOut", "Mismatch (rover.json), channel", "link-speed")
            self.assertNotIn("No mismatch", findings)
            phone.driver.execute_script("document.getElementById('checks').scrollIntoView()")
            self.snap()

    def test_a_radio_that_drops_out_mid_read(self):
        with simrig.LinkedSim(["--silent-on", "pc-frame:33:50"]) as sim, webrig.Web(sim.path, PACIFIC_D) as web:
            phone = self.phone()
            phone.open(web.url)
            phone.click("showButton")
            # The bar moved before the radio fell silent.
            phone.wait(lambda d: d.find_element(By.ID, "barFill").get_attribute("style") not in ("", "width: 0px;"))
            said = phone.wait_text("showOut", "The radio stopped answering during the read.", "switched on")
            self.assertNotIn("Verified", said)
            self.assertTrue(phone.driver.find_element(By.ID, "change").get_attribute("class") == "hidden")
            self.snap()

    def test_a_second_phone_while_a_pass_runs_is_told_busy(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path, PACIFIC_D) as web:
            events = self.watch(web)
            first = self.phone()
            first.open(web.post("pair")[2]["url"])
            second = self.phone()
            second.open(web.post("pair")[2]["url"])
            first.read()
            first.choose("channel", "6")
            first.click("programButton")
            events.wait_for("stage", lambda d: d["text"] == "programming the radio")
            # The second sees the pass as it goes, and is refused a read meanwhile.
            second.wait_text("busy", "busy: set")
            second.wait(lambda d: d.find_element(By.ID, "progress").is_displayed())
            second.driver.execute_script("document.getElementById('showButton').disabled = false")
            second.click("showButton")
            said = second.wait_text("showOut", "Busy: set runs since")
            self.assertIn("Wait for it to end", said)
            first.wait_text("programOut", "Verified")
            second.wait(lambda d: d.find_element(By.ID, "busy").text == "")
            self.snap()

    def test_the_page_closed_mid_pass_never_cuts_it(self):
        with simrig.LinkedSim() as sim, webrig.Web(sim.path, PACIFIC_D) as web:
            events = self.watch(web)
            phone = self.phone()
            phone.open(web.post("pair")[2]["url"])
            phone.read()
            phone.choose("link-speed", "4800")
            phone.click("programButton")
            events.wait_for("stage", lambda d: d["text"] == "programming the radio")
            self.snap()
            phone.quit()
            self.phones.remove(phone)
            end = events.wait_for("end")
            self.assertEqual((end["command"], end["result"]), ("set", "verified"))
            self.assertEqual([(c["command"], c["outcome"]) for c in web.history()], [("set", "verified")])
            status, out, err = web.ctl("history")
            self.assertIn("verified", out)


if __name__ == "__main__":
    unittest.main()

"""A person's day with the web interface in headless Chromium, by visible links, buttons
and fields only.

browser_day.py BASE PROFILE_DIR SHOTS_DIR [reply]
With "reply", bob signs in between and accepts in his invitations dialog, and alice
sees his answer before she deletes the meeting.
BASE is the server's root address. alice (alicepw) and bob (bobpw) must exist, bob free
to be invited by alice. Each step prints "step NAME"; a page script error, a missing
element or a page that does not show what it should ends the run with exit code 1 after
printing the page. Screenshots of each view go to SHOTS_DIR (empty: none).
"""
import os
import sys
import time

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait


class Failed(Exception):
    pass


class Person:
    def __init__(self, base, profile, shots):
        options = Options()
        for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                    "--window-size=1200,900", "--user-data-dir=" + profile):
            options.add_argument(arg)
        options.binary_location = "/usr/bin/chromium"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.base = base
        self.shots = shots
        self.n = 0

    def errors(self):
        bad = []
        for e in self.d.get_log("browser"):
            if e["level"] == "SEVERE" and "favicon.ico" not in e["message"]:
                bad.append(e["message"])
        return bad

    def check(self):
        bad = self.errors()
        if bad:
            raise Failed("page script error: " + "; ".join(bad))

    def until(self, test, what):
        try:
            return WebDriverWait(self.d, 20, ignored_exceptions=(WebDriverException,)).until(
                lambda d: test())
        except Exception:
            raise Failed("waited in vain for " + what)

    def until_reloading(self, test, what, seconds):
        """Reloads the dialog's page until test holds, for at most seconds."""
        end = time.monotonic() + seconds
        while True:
            try:
                if test():
                    return
            except WebDriverException:
                pass
            if time.monotonic() > end:
                raise Failed("waited in vain for " + what)
            time.sleep(1)
            self.d.switch_to.default_content()
            self.d.refresh()
            frame = self.until(lambda: self.d.find_element(By.CSS_SELECTOR, "iframe.main"),
                               "the dialog's frame")
            self.d.switch_to.frame(frame)

    def find(self, css):
        return self.until(lambda: self.d.find_element(By.CSS_SELECTOR, css), css)

    def shows(self, text):
        self.until(lambda: text in self.d.find_element(By.TAG_NAME, "body").text, "text " + text)

    def shot(self, name):
        if self.shots:
            self.n += 1
            self.d.save_screenshot(os.path.join(self.shots, "%02d-%s.png" % (self.n, name)))

    def main_window(self):
        self.until(lambda: len(self.d.window_handles) == 1, "the dialog to close")
        self.d.switch_to.window(self.d.window_handles[0])
        self.d.switch_to.default_content()
        self.until(lambda: self.d.execute_script("return document.readyState") == "complete",
                   "the page to load")

    def dialog(self):
        start = self.d.current_window_handle
        self.until(lambda: len(self.d.window_handles) > 1, "a dialog window")
        self.d.switch_to.window([h for h in self.d.window_handles if h != start][-1])
        frame = self.until(lambda: self.d.find_element(By.CSS_SELECTOR, "iframe.main"),
                           "the dialog's frame")
        self.d.switch_to.frame(frame)

    def click(self, css):
        self.find(css).click()

    def type(self, css, text):
        f = self.find(css)
        f.clear()
        f.send_keys(text)


def day(p, base):
    d = p.d
    print("step sign in with a wrong password", flush=True)
    d.get(base + "/")
    p.type("#user", "alice")
    p.type("#password", "wrong")
    p.click("form#login input[type=submit]")
    p.until(lambda: "errorcode=" in d.current_url, "the sign-in page again")
    p.shows("password is not right")
    p.shot("signin-failed")
    print("step sign in", flush=True)
    p.type("#password", "alicepw")
    p.click("form#login input[type=submit]")
    p.find("#nav-weekview")
    p.shot("overview")
    p.check()

    print("step next week", flush=True)
    p.click("#nav-weekview")
    p.find("table.week")
    first = p.find("th.dayhead").get_attribute("data-date")
    p.click("#next")
    p.until(lambda: p.find("th.dayhead").get_attribute("data-date") != first, "the next week")
    p.check()
    print("step previous month", flush=True)
    p.click("#nav-monthview")
    month = p.find("h3.month").text
    p.click("#prev")
    p.until(lambda: p.find("h3.month").text != month, "the previous month")
    p.shot("month")
    p.check()

    print("step a 2 PM meeting with bob through the form", flush=True)
    p.click("#nav-weekview")
    p.click("#next")
    p.until(lambda: p.find("th.dayhead").get_attribute("data-date") != first, "the next week")
    wednesday = d.find_elements(By.CSS_SELECTOR, "th.dayhead")[2].get_attribute("data-date")
    p.click("#newevent")
    p.dialog()
    p.type("#summary", "Planning")
    p.type("#location", "Room 2")
    p.find("#day").send_keys(wednesday[4:6] + wednesday[6:8] + wednesday[0:4])
    if d.find_elements(By.CSS_SELECTOR, "select#pm"):
        Select(p.find("#hr")).select_by_visible_text("02")
        Select(p.find("#pm")).select_by_visible_text("PM")
    else:
        Select(p.find("#hr")).select_by_visible_text("14")
    Select(p.find("#mn")).select_by_visible_text("00")
    Select(p.find("#dhr")).select_by_visible_text("01")
    Select(p.find("#dmn")).select_by_visible_text("00")
    p.type("#attendee0", "bob")
    p.shot("new-event")
    p.check()
    p.click("#save")
    p.main_window()
    print("step see it at 14:00", flush=True)
    entry = p.until(lambda: [e for e in d.find_elements(By.CSS_SELECTOR, "td.slot div.entry")
                             if "Planning" in e.text][0], "the meeting in the week")
    if "14:00" not in entry.text and "2:00 PM" not in entry.text:
        raise Failed("the meeting shows " + entry.text)
    if entry.find_element(By.XPATH, "..").get_attribute("data-date") != wednesday:
        raise Failed("the meeting is not on " + wednesday)
    p.shot("week-with-meeting")
    p.check()

    print("step open it and rename it", flush=True)
    entry.click()
    p.dialog()
    p.shows("Planning")
    p.shows("bob")
    p.shot("event-details")
    p.type("#summary", "Planning review")
    p.click("#save")
    p.main_window()
    p.until(lambda: [e for e in d.find_elements(By.CSS_SELECTOR, "td.slot div.entry")
                     if "Planning review" in e.text], "the renamed meeting")
    p.check()
    return wednesday


def bob_accepts(p, base, wednesday):
    print("step bob accepts in his invitations dialog", flush=True)
    d = p.d
    d.get(base + "/")
    p.type("#user", "bob")
    p.type("#password", "bobpw")
    p.click("form#login input[type=submit]")
    p.click("#nav-invitations")
    p.dialog()
    # The administration daemon delivers the renamed meeting in its own time, and the
    # list shows what had arrived when it was opened: as a person does, look again.
    p.until_reloading(lambda: "Planning review" in d.find_element(By.TAG_NAME, "body").text,
                      "the renamed invitation", 90)
    p.shot("invitations")
    row = p.until(lambda: [r for r in d.find_elements(By.CSS_SELECTOR, "tr.invitation")
                           if "Planning review" in r.text][0], "the invitation")
    when = row.find_element(By.CSS_SELECTOR, "td.when").text
    if any(part not in when for part in (wednesday[0:4], wednesday[4:6], wednesday[6:8])) or \
            "14:00" not in when and "2:00 PM" not in when:
        raise Failed("the invitation shows no date and time: " + row.text)
    Select(row.find_element(By.CSS_SELECTOR, "select")).select_by_visible_text("Accept")
    p.click("#save")
    p.main_window()
    p.check()
    print("step sign out", flush=True)
    p.click("#nav-logout")
    p.find("form#login")
    p.check()


def group_view(p, wednesday):
    d = p.d
    print("step see bob busy in the group view", flush=True)
    p.click("#nav-new_group")
    p.dialog()
    p.type("#displayName", "DayTeam")
    p.type("#newCalAddr", "alice,bob")
    p.click("#add")
    p.until(lambda: "bob" in " ".join(e.text for e in d.find_elements(By.CSS_SELECTOR, "li.member")),
            "bob in the group")
    p.click("#save")
    p.main_window()
    p.click("#nav-weekview")
    group = p.until(lambda: [a for a in d.find_elements(By.CSS_SELECTOR, "#groups a.groupview")
                             if a.text == "DayTeam"][0], "the group among the groups")
    group.click()
    p.find("table.group")
    p.find("#datepick").send_keys(wednesday[4:6] + wednesday[6:8] + wednesday[0:4])
    p.until(lambda: p.find("h3.date").get_attribute("data-date") == wednesday, "the meeting's day")
    cell = p.until(lambda: d.find_element(
        By.CSS_SELECTOR, "tr.calendar[data-calid='bob'] td[data-start='%sT140000']" % wednesday),
        "bob's 14:00")
    if "busy" not in cell.get_attribute("class"):
        raise Failed("bob looks free at 14:00: " + cell.get_attribute("outerHTML"))
    if cell.value_of_css_property("background-color") == d.find_element(
            By.CSS_SELECTOR, "tr.calendar[data-calid='bob'] td.free").value_of_css_property(
                "background-color"):
        raise Failed("busy and free look the same")
    p.shot("group")
    p.check()
    p.click("#nav-weekview")
    p.find("#datepick").send_keys(wednesday[4:6] + wednesday[6:8] + wednesday[0:4])


def alice_sees_and_deletes(p, base, wednesday, reply):
    d = p.d
    if reply:
        print("step alice sees bob's answer", flush=True)
        d.get(base + "/")
        p.type("#user", "alice")
        p.type("#password", "alicepw")
        p.click("form#login input[type=submit]")
    p.click("#nav-weekview")
    p.find("#datepick").send_keys(wednesday[4:6] + wednesday[6:8] + wednesday[0:4])
    entry = p.until(lambda: [e for e in d.find_elements(By.CSS_SELECTOR, "td.slot div.entry")
                             if "Planning review" in e.text][0], "the meeting on its day")
    entry.click()
    p.dialog()
    if reply:
        p.until(lambda: "accepted" in p.find("li.attendee").text, "bob's answer")
    p.d.close()
    d.switch_to.window(d.window_handles[0])
    if reply:
        group_view(p, wednesday)
        entry = p.until(lambda: [e for e in d.find_elements(By.CSS_SELECTOR, "td.slot div.entry")
                                 if "Planning review" in e.text][0], "the meeting again")
        entry.click()
        p.dialog()
    print("step delete it", flush=True)
    p.click("#delete")
    p.main_window()
    p.find("table.week")
    if [e for e in d.find_elements(By.CSS_SELECTOR, "td.slot div.entry") if "Planning" in e.text]:
        raise Failed("the meeting is still there")
    p.check()
    print("step sign out", flush=True)
    p.click("#nav-logout")
    p.find("form#login")
    p.shot("signed-out")
    p.check()


def main():
    base, profile, shots = sys.argv[1:4]
    reply = sys.argv[4:5] == ["reply"]
    p = Person(base, profile, shots)
    try:
        wednesday = day(p, base)
        if reply:
            bob_accepts(p, base, wednesday)
        alice_sees_and_deletes(p, base, wednesday, reply)
    except Failed as e:
        print("FAILED:", e)
        try:
            print(p.d.current_url)
            print(p.d.page_source[:20000])
        except WebDriverException:
            pass
        return 1
    finally:
        p.d.quit()
    print("done")
    return 0


if __name__ == "__main__":
    sys.exit(main())

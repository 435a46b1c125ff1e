"""Walks every link and button of pages of the web interface in headless Chromium.

browser_walk.py PROFILE_DIR URL...
Each URL is a view or a dialog (with the session). For each page, in it and in each of
its frames, every link and every button that is not a form's submit button is clicked on
a fresh load of the page; what the click opens (the same window, a frame or a new window)
must load without a page script error and must not be an error page of the server.
Of elements that do the same (the same kind of command to the same dialog or view, as
the day cells of a grid) one is walked; "Sign out" is left to the last page. Prints "page
URL" and one "ok ELEMENT" line per element walked; exits 1 at the first failure, printing it.
"""
import sys

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

CLICKABLE = ("a, button:not([type=submit]), input[type=button], [data-command]")


class Failed(Exception):
    pass


def errors(d):
    return [e["message"] for e in d.get_log("browser")
            if e["level"] == "SEVERE" and "favicon.ico" not in e["message"]]


def settle(d):
    WebDriverWait(d, 20, ignored_exceptions=(WebDriverException,)).until(
        lambda d: d.execute_script("return document.readyState") == "complete")


def dead(d):
    """The error page of the server, or a page without the interface's frame."""
    d.switch_to.default_content()
    body = d.execute_script("return document.body ? document.body.innerText : ''")
    title = d.title
    if title == "" and ("Not Found" in body or "Forbidden" in body or "Unauthorized" in body):
        return "an error page: " + body[:200]
    if "Not Found" in title or "Error" in title and "Errors" not in title:
        return "an error page: " + title
    if title == "" and body.strip() == "" and not d.find_elements(By.TAG_NAME, "iframe"):
        return "an empty page (no such view or dialog): " + d.current_url
    return None


KIND = """return Array.from(document.querySelectorAll(arguments[0])).map(function(e) {
  var c = e.dataset.command || e.getAttribute("href") || "";
  var m = /([A-Za-z_]+)\(\s*'([^']*)'/.exec(c);
  return e.tagName + " " + e.className + " " + (e.id && !/\d/.test(e.id) ? e.id : "") + " " +
      (m ? m[1] + " " + m[2].split(":")[0] : c.replace(/[?#].*/, ""));
});"""


def targets(d, last):
    """(frame index or None, element index) of one clickable element of each kind."""
    out, seen = [], set()
    d.switch_to.default_content()
    frames = [None] + list(range(len(d.find_elements(By.TAG_NAME, "iframe"))))
    for f in frames:
        d.switch_to.default_content()
        if f is not None:
            d.switch_to.frame(d.find_elements(By.TAG_NAME, "iframe")[f])
        for i, kind in enumerate(d.execute_script(KIND, CLICKABLE)):
            if "nav-logout" in kind and not last:
                continue
            if (f, kind) not in seen:
                seen.add((f, kind))
                out.append((f, i, "nav-logout" in kind))
    d.switch_to.default_content()
    # Signing out ends the session the other elements need.
    return [(f, i) for f, i, _ in sorted(out, key=lambda t: t[2])]


def walk(d, url, last):
    print("page " + url, flush=True)
    d.get(url)
    settle(d)
    bad = errors(d) or ([dead(d)] if dead(d) else [])
    if bad:
        raise Failed(url + ": " + "; ".join(bad))
    home = d.current_window_handle
    for frame, index in targets(d, last):
        d.get(url)
        settle(d)
        errors(d)
        if frame is not None:
            d.switch_to.frame(d.find_elements(By.TAG_NAME, "iframe")[frame])
            settle(d)
        found = d.find_elements(By.CSS_SELECTOR, CLICKABLE)
        if index >= len(found):
            continue
        el = found[index]
        name = "%s%s#%s '%s'" % ("" if frame is None else "frame %d " % frame, el.tag_name,
                                 el.get_attribute("id") or index, (el.text or "").strip()[:30])
        if not el.is_displayed() or el.get_attribute("href") in (None, "") and \
                el.tag_name == "a" and not el.get_attribute("data-command"):
            continue
        if el.get_attribute("target") == "_blank":
            continue
        d.execute_script("window.confirm = function() { return false; };")
        try:
            el.click()
        except WebDriverException as e:
            raise Failed(url + " " + name + ": not clickable: " + str(e).splitlines()[0])
        try:
            settle(d)
        except WebDriverException:
            pass
        d.switch_to.default_content()
        for h in d.window_handles:
            d.switch_to.window(h)
            try:
                settle(d)
            except WebDriverException:
                pass
            why = dead(d)
            if why:
                raise Failed(url + " " + name + " led to " + why)
            for f in d.find_elements(By.TAG_NAME, "iframe"):
                d.switch_to.frame(f)
                settle(d)
                body = d.execute_script("return document.body ? document.body.innerText : ''")
                if "Not Found" in body[:200] or d.title == "" and body.strip() == "":
                    raise Failed(url + " " + name + " led to a frame that is empty or not found")
                d.switch_to.default_content()
        bad = errors(d)
        if bad:
            raise Failed(url + " " + name + ": page script error: " + "; ".join(bad))
        for h in d.window_handles:
            if h != home:
                d.switch_to.window(h)
                d.close()
        d.switch_to.window(home)
        print("ok " + name, flush=True)


def main():
    profile = sys.argv[1]
    options = Options()
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--window-size=1200,900", "--user-data-dir=" + profile):
        options.add_argument(arg)
    options.binary_location = "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        for n, url in enumerate(sys.argv[2:]):
            walk(d, url, n == len(sys.argv) - 3)
    except Failed as e:
        print("FAILED:", e)
        return 1
    finally:
        d.quit()
    print("done")
    return 0


if __name__ == "__main__":
    sys.exit(main())

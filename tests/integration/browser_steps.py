"""Clicks through pages of the web interface in headless Chromium, step by step.

browser_steps.py PROFILE_DIR DOWNLOAD_DIR STEP...
Steps, each one argument:
  open=URL        load the address in the current window
  type=ID=TEXT    clear the field with that id and type the text
  select=ID=VAL   choose the option with that value
  pick=ID=TEXT    choose the option with that text
  file=ID=PATH    give the file input that file
  click=ID        click the element with that id
  css=SELECTOR    click the first element the CSS selector finds
  submit=ID       click it and wait until the page it was on has gone
  popup           switch to the window opened last
  frame=NAME      switch to the frame of that name (or number) in the current window
  top             switch back from a frame to the whole page of the current window
  back            wait until the other windows closed and switch to the first
  wait=TEXT       wait until the current page holds the text
  dump            print "=== DOM" and the current page
  download        wait for the one downloaded file; print "=== FILE" and its text
  look=SELECTOR   print "=== LOOK", then the background colour and the text colour of
                  the first element the CSS selector finds, each on a line
Every wait ends after 20 s; then the page is printed and the exit code is 1.
Prints "done" after the last step.
"""
import os
import sys

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait


def until(driver, test):
    return WebDriverWait(driver, 20, ignored_exceptions=(WebDriverException,)).until(
        lambda d: test())


def downloaded(folder):
    names = [n for n in os.listdir(folder) if not n.endswith(".crdownload")]
    partial = [n for n in os.listdir(folder) if n.endswith(".crdownload")]
    return names[0] if len(names) == 1 and not partial else None


# The frame the steps work in, found anew for each look at the page: a frame that loads
# another document leaves the driver in the old one.
frame = None


def enter(driver):
    driver.switch_to.default_content()
    if frame is not None:
        driver.switch_to.frame(frame)


def holds(driver, text):
    enter(driver)
    return text in driver.page_source


def gone(driver):
    enter(driver)
    return driver.execute_script("return document.readyState === 'complete' && "
                                 "document.documentElement.dataset.left === undefined;")


def run(driver, folder, step):
    global frame
    word, _, rest = step.partition("=")
    if word == "open":
        driver.get(rest)
    elif word in ("type", "select", "pick", "file"):
        name, _, value = rest.partition("=")
        field = until(driver, lambda: driver.find_element(By.ID, name))
        if word == "select":
            Select(field).select_by_value(value)
        elif word == "pick":
            Select(field).select_by_visible_text(value)
        else:
            if word == "type":
                field.clear()
            field.send_keys(value)
    elif word == "click":
        until(driver, lambda: driver.find_element(By.ID, rest)).click()
    elif word == "css":
        until(driver, lambda: driver.find_element(By.CSS_SELECTOR, rest)).click()
    elif word == "submit":
        driver.execute_script("document.documentElement.dataset.left = 'yes';")
        until(driver, lambda: driver.find_element(By.ID, rest)).click()
        until(driver, lambda: gone(driver))
    elif word == "popup":
        frame = None
        start = driver.current_window_handle
        until(driver, lambda: len(driver.window_handles) > 1)
        driver.switch_to.window([h for h in driver.window_handles if h != start][-1])
    elif word == "frame":
        frame = int(rest) if rest.isdigit() else rest
        until(driver, lambda: enter(driver) or True)
    elif word == "top":
        frame = None
        enter(driver)
    elif word == "back":
        frame = None
        until(driver, lambda: len(driver.window_handles) == 1)
        driver.switch_to.window(driver.window_handles[0])
    elif word == "wait":
        until(driver, lambda: holds(driver, rest))
    elif word == "dump":
        enter(driver)
        print("=== DOM")
        print(driver.page_source)
    elif word == "download":
        name = until(driver, lambda: downloaded(folder))
        print("=== FILE " + name)
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            print(f.read())
    elif word == "look":
        enter(driver)
        e = until(driver, lambda: driver.find_element(By.CSS_SELECTOR, rest))
        print("=== LOOK " + rest)
        print(e.value_of_css_property("background-color"))
        print(e.value_of_css_property("color"))
    else:
        raise ValueError("unknown step " + step)


def main():
    profile, folder = sys.argv[1:3]
    options = Options()
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--disable-popup-blocking", "--user-data-dir=" + profile):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"download.default_directory": folder,
                                              "download.prompt_for_download": False})
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": folder})
    try:
        for step in sys.argv[3:]:
            try:
                run(driver, folder, step)
            except Exception as e:  # any failed step ends the run with what the page shows
                print("step failed: %s: %s" % (step, e))
                try:
                    print(driver.page_source)
                except WebDriverException:
                    pass
                return 1
        print("done")
        return 0
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())

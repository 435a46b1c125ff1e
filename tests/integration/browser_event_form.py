"""Fills the event form of the web interface in headless Chromium and submits it.

browser_event_form.py URL PROFILE_DIR NAME=VALUE...
URL is the form's page (with the session id); each NAME=VALUE is typed into the field
with that id (a select takes the option with that value, a hidden field gets it set;
"remind" is ticked). The form is the main frame of the dialog page. Prints "submitted"
once the browser has left the dialog; exits 1 when it did not.
"""
import sys

from selenium import webdriver
from selenium.common.exceptions import TimeoutException, WebDriverException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait


def main():
    url, profile = sys.argv[1:3]
    options = Options()
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--user-data-dir=" + profile):
        options.add_argument(arg)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(url)
        frames = driver.find_elements(By.CSS_SELECTOR, "iframe.main")
        if frames:
            driver.switch_to.frame(frames[0])
        for pair in sys.argv[3:]:
            name, value = pair.split("=", 1)
            field = driver.find_element(By.ID, name)
            if field.tag_name == "select":
                Select(field).select_by_value(value)
            elif field.get_attribute("type") == "checkbox":
                field.click()
            elif field.get_attribute("type") == "hidden":
                driver.execute_script("arguments[0].value = arguments[1];", field, value)
            else:
                field.clear()
                field.send_keys(value)
        driver.find_element(By.ID, "save").click()
        try:
            WebDriverWait(driver, 20, ignored_exceptions=(WebDriverException,)).until(
                lambda d: d.switch_to.default_content() or d.execute_script(
                    "return document.readyState === 'complete' &&"
                    " document.querySelector('iframe.main') === null"))
        except TimeoutException:
            print(driver.page_source)
            return 1
        print("submitted")
        return 0
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())

"""Logs in through the web interface's login form in headless Chromium.

browser_login.py BASE USER PASSWORD PROFILE_DIR
Prints the title and the address of the page the login ends on; exits 1 when it did
not reach a calendar page.
"""
import sys

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait


def main():
    base, user, password, profile = sys.argv[1:5]
    options = Options()
    for arg in ("--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--user-data-dir=" + profile):
        options.add_argument(arg)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        driver.get(base + "/command.shtml?view=login")
        driver.find_element(By.ID, "user").send_keys(user)
        driver.find_element(By.ID, "password").send_keys(password)
        driver.find_element(By.CSS_SELECTOR, "form#login input[type=submit]").click()
        try:
            WebDriverWait(driver, 20).until(
                lambda d: "id=" in d.current_url and "Sign in" not in d.title)
        except TimeoutException:
            pass
        print(driver.title)
        print(driver.current_url)
        print(driver.find_element(By.TAG_NAME, "main").get_attribute("id"))
        return 0 if "id=" in driver.current_url else 1
    finally:
        driver.quit()


if __name__ == "__main__":
    sys.exit(main())

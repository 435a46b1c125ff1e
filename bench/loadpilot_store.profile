# loadpilot's counterpart of wcap_load's "storeevents single event" case (events of 2028),
# run like loadpilot_week.profile (with -td 16, a count of 90 instead of 700; the same
# password note).
wc /login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml
wc /storeevents.wcap?id=${SESSIONID}&calid=alice&uid=lp-${RAND(0,30000)}&dtstart=20280110T100000Z&dtend=20280110T103000Z&summary=Load&fmt-out=text%2Fxml 700

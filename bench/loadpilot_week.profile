# loadpilot's counterpart of wcap_load's "fetch week text/calendar" case, run by hand
# against a webfrontd whose calendar alice wcap_load has loaded (year 2027):
#   loadpilot -h 127.0.0.1 -p PORT -ka -t on -logdir DIR -td 1 -pf loadpilot_week.profile 1
# (with -td 16, a count of 500 instead of 6000 keeps the run near five seconds).
# alicepw is alice's password in the test directory: put the instance's in its place.
# Lines that are not commands (these comments) are skipped.
wc /login.wcap?user=alice&password=alicepw&fmt-out=text%2Fxml
wc /fetchcomponents_by_range.wcap?id=${SESSIONID}&calid=alice&dtstart=20270301T000000Z&dtend=20270308T000000Z&fmt-out=text%2Fcalendar 6000

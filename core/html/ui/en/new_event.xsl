<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <form class="dialog" id="event" method="post" action="/command.shtml">
          <input type="hidden" name="view" value="formstuff"/>
          <input type="hidden" id="session" name="id" value=""/>
          <input type="hidden" name="formtoken" value="{//formdata/@formtoken}"/>
          <input type="hidden" name="type" value="new_event"/>
          <input type="hidden" name="myaction" value="store"/>
          <input type="hidden" name="i_tab" value="1"/>
          <input type="hidden" name="e_allday" value="0"/>
          <input type="hidden" name="triggertype" value="relative"/>
          <label for="summary">Title</label>
          <input type="text" id="summary" name="summary"/>
          <label for="location">Location</label>
          <input type="text" id="location" name="location"/>
          <label for="calid">Calendar</label>
          <input type="text" id="calid" name="calid"/>
          <label for="tzid">Time zone</label>
          <input type="text" id="tzid" name="tzid"/>
          <label for="ccyy">Date (year, month, day)</label>
          <input type="text" id="ccyy" name="ccyy" size="4"/>
          <input type="text" id="mm" name="mm" size="2"/>
          <input type="text" id="dd" name="dd" size="2"/>
          <label for="hr">Time (hour, minute)</label>
          <input type="text" id="hr" name="hr" size="2"/>
          <input type="text" id="mn" name="mn" size="2"/>
          <select id="pm" name="pm"><option value="0">AM</option><option value="1">PM</option></select>
          <label for="dhr">Duration (hours, minutes)</label>
          <input type="text" id="dhr" name="dhr" size="2"/>
          <input type="text" id="dmn" name="dmn" size="2"/>
          <input type="hidden" id="rrule" name="e_existingRRule" value=""/>
          <input type="hidden" id="rruleChanged" name="e_rruleChanged" value=""/>
          <p><button type="button" id="repeat">Repeat</button> <span id="rule"></span></p>
          <label for="attendee0">Attendees (a user or calendar id, or mailto: and an address)</label>
          <input type="text" id="attendee0" name="e_attendee_0"/>
          <input type="text" id="attendee1" name="e_attendee_1"/>
          <label for="remind"><input type="checkbox" id="remind" name="Remind" value="on"/> E-mail reminder</label>
          <input type="text" id="dur_time" name="dur_time" size="3"/>
          <select id="before" name="before"><option value="mns">minutes</option><option value="hrs">hours</option><option value="dys">days</option></select>
          <label for="others">Reminder to</label>
          <input type="text" id="others" name="Others"/>
          <label for="description">Description</label>
          <textarea id="description" name="description" rows="4" cols="40"></textarea>
          <p><input type="submit" id="save" value="Save"/></p>
          <script>
            document.getElementById("session").value = new URLSearchParams(window.location.search).get("id") || "";
            // The recurrence dialog hands its rule back through setRRule.
            function setRRule(rule) {
              document.getElementById("rrule").value = rule;
              document.getElementById("rruleChanged").value = "true";
              document.getElementById("rule").textContent = rule;
            }
            document.getElementById("repeat").addEventListener("click", function() {
              var a = "/command.shtml?view=recurrence&amp;type=event_recurrence&amp;id=" +
                  encodeURIComponent(document.getElementById("session").value);
              ["ccyy", "mm", "dd", "hr", "mn", "pm"].forEach(function(n) {
                a += "&amp;" + n + "=" + encodeURIComponent(document.getElementById(n).value);
              });
              window.open(a, "recurrence", "width=560,height=640");
            });
          </script>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>

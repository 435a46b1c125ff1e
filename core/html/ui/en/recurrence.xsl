<?xml version="1.0" encoding="UTF-8"?>
<!-- How the event or task being edited repeats: one frequency with its pattern, the
     days, and the end of the repetition. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">

        <form class="dialog" id="recurrence" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <xsl:call-template name="carry"><xsl:with-param name="names">type ccyy mm dd hr mn pm allday</xsl:with-param></xsl:call-template>
          <script>
            (function() {
              var t = document.getElementsByName("type")[0];
              if (!t || ["recurrence", "event_recurrence", "task_recurrence"].indexOf(t.value) &lt; 0) {
                if (t) t.remove();
                var f = document.createElement("input");
                f.type = "hidden";
                f.name = "type";
                f.value = "event_recurrence";
                document.getElementById("recurrence").appendChild(f);
              }
            })();
          </script>
          <label for="WEEKLY">Weekly</label>
          <select id="WEEKLY" name="WEEKLY"><option value="">-</option><option value="1">every week</option><option value="3">every few weeks</option></select>
          <label for="DAILY">Daily</label>
          <select id="DAILY" name="DAILY"><option value="">-</option><option value="1">every day</option><option value="2">every weekday</option><option value="3">every few days</option></select>
          <label for="MONTHLY">Monthly</label>
          <select id="MONTHLY" name="MONTHLY"><option value="">-</option><option value="1">every month</option><option value="3">every few months</option></select>
          <label for="YEARLY">Yearly</label>
          <select id="YEARLY" name="YEARLY"><option value="">-</option><option value="1">every year</option><option value="3">every few years</option></select>
          <label for="INTERVAL">Every how many</label>
          <input type="text" id="INTERVAL" name="INTERVAL" size="3"/>
          <fieldset class="days">
            <legend>On</legend>
            <label><input type="checkbox" id="BYDAY_SU" name="BYDAY_SU" value="SU"/> Sunday</label>
            <label><input type="checkbox" id="BYDAY_MO" name="BYDAY_MO" value="MO"/> Monday</label>
            <label><input type="checkbox" id="BYDAY_TU" name="BYDAY_TU" value="TU"/> Tuesday</label>
            <label><input type="checkbox" id="BYDAY_WE" name="BYDAY_WE" value="WE"/> Wednesday</label>
            <label><input type="checkbox" id="BYDAY_TH" name="BYDAY_TH" value="TH"/> Thursday</label>
            <label><input type="checkbox" id="BYDAY_FR" name="BYDAY_FR" value="FR"/> Friday</label>
            <label><input type="checkbox" id="BYDAY_SA" name="BYDAY_SA" value="SA"/> Saturday</label>
          </fieldset>
          <label for="bymonthrule">In the month</label>
          <select id="bymonthrule" name="bymonthrule"><option value="">-</option><option value="BYMONTHDAY">on a day</option><option value="BYDAY">on a weekday</option></select>
          <label for="BYMONTHDAY">Day of the month</label>
          <input type="text" id="BYMONTHDAY" name="BYMONTHDAY" size="2"/>
          <label for="BYSETPOS">Which</label>
          <select id="BYSETPOS" name="BYSETPOS"><option value="1">first</option><option value="2">second</option><option value="3">third</option><option value="4">fourth</option><option value="-1">last</option></select>
          <label for="BYDAY">Weekday</label>
          <select id="BYDAY" name="BYDAY">
            <option value="SU,MO,TU,WE,TH,FR,SA">day</option><option value="MO,TU,WE,TH,FR">weekday</option><option value="SU,SA">weekend day</option>
            <option value="SU">Sunday</option><option value="MO">Monday</option><option value="TU">Tuesday</option><option value="WE">Wednesday</option>
            <option value="TH">Thursday</option><option value="FR">Friday</option><option value="SA">Saturday</option>
          </select>
          <label for="BYMONTH">Month</label>
          <input type="text" id="BYMONTH" name="BYMONTH" size="2"/>
          <label for="BYDAY_MONTH">Month of the weekday</label>
          <input type="text" id="BYDAY_MONTH" name="BYDAY_MONTH" size="2"/>
          <fieldset class="range">
            <legend>Until</legend>
            <label><input type="radio" id="range_on" name="range" value="on" checked="checked"/> no end</label>
            <label><input type="radio" id="range_count" name="range" value="COUNT"/> after</label>
            <input type="text" id="COUNT" name="COUNT" size="3"/> times
            <label><input type="radio" id="range_until" name="range" value="UNTIL"/> until (year, month, day)</label>
            <input type="text" id="untilccyy" name="untilccyy" size="4"/>
            <input type="text" id="untilmm" name="untilmm" size="2"/>
            <input type="text" id="untildd" name="untildd" size="2"/>
          </fieldset>
          <p><input type="submit" id="save" value="OK"/></p>
          <script>
            // "Every weekday" is the daily pattern without a weekday of its own.
            document.getElementById("recurrence").addEventListener("submit", function() {
              document.getElementById("BYDAY").disabled = document.getElementById("DAILY").value === "2";
            });
          </script>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>

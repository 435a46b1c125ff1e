<?xml version="1.0" encoding="UTF-8"?>
<!-- The event dialog: what the event is (time, place, people and their answers, reminders,
     the rule in words), then the form that changes it, and its deletion; a new event gets
     the form alone, filled in from the day and hour it was opened for. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:include href="rule.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>

  <xsl:template name="partstat">
    <xsl:param name="p"/>
    <xsl:choose>
      <xsl:when test="$p = '2'">accepted</xsl:when>
      <xsl:when test="$p = '3'">declined</xsl:when>
      <xsl:when test="$p = '4'">tentative</xsl:when>
      <xsl:otherwise>no answer yet</xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">
        <xsl:variable name="e" select="//eventdata/Event[1]"/>
        <xsl:variable name="new" select="not($e/@e_dtModified) or $e/@e_dtModified = ''"/>
        <xsl:variable name="twelve" select="//userprefs/@uyClock = '12'"/>
        <xsl:variable name="may" select="$new or $e/@e_writeAccessAllowed = 'true'"/>
        <xsl:variable name="h" select="number($e/StartTime/@hour)"/>
        <xsl:if test="not($new)">
          <section class="details" id="details">
            <h3 id="details-summary"><xsl:value-of select="$e/@e_Summary"/></h3>
            <dl>
              <dt>When</dt>
              <dd id="details-when">
                <xsl:call-template name="date"><xsl:with-param name="t" select="$e/StartTime"/></xsl:call-template>
                <xsl:if test="$e/@e_allday != '1'">
                  <xsl:text> </xsl:text>
                  <xsl:call-template name="clock"><xsl:with-param name="t" select="$e/StartTime"/></xsl:call-template>
                  <xsl:text> - </xsl:text>
                  <xsl:call-template name="clock"><xsl:with-param name="t" select="$e/EndTime"/></xsl:call-template>
                </xsl:if>
                <xsl:if test="$e/@e_allday = '1'"> (all day)</xsl:if>
              </dd>
              <xsl:if test="$e/@e_existingRRule != ''">
                <dt>Repeats</dt>
                <dd id="details-rule"><xsl:call-template name="rule"><xsl:with-param name="e" select="$e"/></xsl:call-template></dd>
              </xsl:if>
              <xsl:if test="$e/@e_Location != ''"><dt>Where</dt><dd id="details-location"><xsl:value-of select="$e/@e_Location"/></dd></xsl:if>
              <dt>Organizer</dt><dd id="details-organizer"><xsl:value-of select="$e/@e_Organizer"/></dd>
              <xsl:if test="$e/attendee">
                <dt>Attendees</dt>
                <dd><ul class="attendees">
                  <xsl:for-each select="$e/attendee">
                    <li class="attendee" data-calid="{@X-QDMB-CALID}" data-partstat="{@partstat}">
                      <xsl:choose>
                        <xsl:when test="@CN != ''"><xsl:value-of select="@CN"/></xsl:when>
                        <xsl:otherwise><xsl:value-of select="@userid"/></xsl:otherwise>
                      </xsl:choose>
                      <xsl:text> </xsl:text>
                      <span class="partstat"><xsl:call-template name="partstat"><xsl:with-param name="p" select="@partstat"/></xsl:call-template></span>
                    </li>
                  </xsl:for-each>
                </ul></dd>
              </xsl:if>
              <xsl:if test="$e/@e_alarm_on = '1' or $e/alarm">
                <dt>Reminder</dt>
                <dd id="details-alarm">
                  <xsl:for-each select="$e/alarm"><div class="alarm"><xsl:value-of select="concat(@e_alarm_trigger, ' ', @e_alarm_email)"/></div></xsl:for-each>
                  <xsl:if test="not($e/alarm)">E-mail reminder</xsl:if>
                </dd>
              </xsl:if>
              <xsl:if test="$e/@e_Description != ''"><dt>Description</dt><dd id="details-description"><xsl:value-of select="$e/@e_Description"/></dd></xsl:if>
            </dl>
            <xsl:if test="$e/@e_deleteAccessAllowed = 'true'">
              <form class="inline" id="delete-form" method="post" action="/command.shtml">
                <xsl:call-template name="basefields"/>
                <input type="hidden" name="myaction" value="delete"/>
                <input type="hidden" name="uid" value="{$e/@e_uid}"/>
                <input type="hidden" name="calid" value="{$e/@e_Calid}"/>
                <xsl:if test="$e/@e_existingRRule != ''">
                  <label><input type="radio" id="delete-this" name="e_repeatModifier" value="THISINSTANCE" checked="checked"/> only this one</label>
                  <label><input type="radio" id="delete-future" name="e_repeatModifier" value="THISANDFUTURE"/> this and the later ones</label>
                  <label><input type="radio" id="delete-all" name="e_repeatModifier" value="THISANDALL"/> all of the series</label>
                </xsl:if>
                <p><input type="submit" id="delete" value="Delete"/></p>
              </form>
            </xsl:if>
            <xsl:if test="not($may)"><p class="notice">You may look at this event, not change it.</p></xsl:if>
          </section>
        </xsl:if>
        <xsl:if test="$may">
        <form class="dialog" id="event" method="post" action="/command.shtml">
          <xsl:call-template name="basefields"/>
          <xsl:for-each select="//formdata[1]/@*[starts-with(name(), 'e_') and not(starts-with(name(), 'e_attendee_'))
                                and not(starts-with(name(), 'e_alarm')) and name() != 'e_repeatModifier' and name() != 'e_rruleChanged'
                                and name() != 'e_existingRRule' and name() != 'e_allday' and name() != 'e_Summary' and name() != 'e_Location' and name() != 'e_Description']">
            <input type="hidden" name="{name()}" value="{.}"/>
          </xsl:for-each>
          <input type="hidden" name="myaction" value="store"/>
          <input type="hidden" name="i_tab" value="1"/>
          <input type="hidden" name="e_allday" value="0"/>
          <input type="hidden" name="triggertype" value="relative"/>
          <input type="hidden" id="date-arg" name="date" value="{//formdata/@date}"/>
          <xsl:if test="not($new)"><input type="hidden" name="uid" value="{$e/@e_uid}"/>
            <input type="hidden" name="calid" value="{$e/@e_Calid}"/>
          </xsl:if>
          <label for="summary">Title</label>
          <input type="text" id="summary" name="summary" value="{$e/@e_Summary}"/>
          <label for="location">Location</label>
          <input type="text" id="location" name="location" value="{$e/@e_Location}"/>
          <xsl:if test="$new">
            <label for="calid">Calendar</label>
            <select id="calid" name="calid">
              <xsl:for-each select="//usrctx/calendarList/calID">
                <option value="{@name}"><xsl:if test="@name = //formdata/@calid"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if><xsl:value-of select="@printableName"/></option>
              </xsl:for-each>
            </select>
          </xsl:if>
          <input type="hidden" id="tzid" name="tzid" value="{//formdata/@tzid}"/>
          <fieldset class="when">
            <legend>When</legend>
            <label for="day">Day</label>
            <input type="date" id="day" value="{concat($e/StartTime/@year, '-', $e/StartTime/@month, '-', $e/StartTime/@date)}"/>
            <input type="hidden" id="ccyy" name="ccyy" value="{$e/StartTime/@year}"/>
            <input type="hidden" id="mm" name="mm" value="{$e/StartTime/@month}"/>
            <input type="hidden" id="dd" name="dd" value="{$e/StartTime/@date}"/>
            <label for="hr">Starts at</label>
            <select id="hr" name="hr">
              <xsl:choose>
                <xsl:when test="$twelve">
                  <xsl:call-template name="numbers"><xsl:with-param name="from" select="1"/><xsl:with-param name="to" select="12"/>
                    <xsl:with-param name="selected" select="($h + 11) mod 12 + 1"/></xsl:call-template>
                </xsl:when>
                <xsl:otherwise>
                  <xsl:call-template name="numbers"><xsl:with-param name="from" select="0"/><xsl:with-param name="to" select="23"/>
                    <xsl:with-param name="selected" select="$h"/></xsl:call-template>
                </xsl:otherwise>
              </xsl:choose>
            </select>
            <xsl:text>:</xsl:text>
            <select id="mn" name="mn">
              <xsl:call-template name="numbers"><xsl:with-param name="from" select="0"/><xsl:with-param name="to" select="55"/><xsl:with-param name="step" select="5"/>
                <xsl:with-param name="selected" select="number($e/StartTime/@minute) - number($e/StartTime/@minute) mod 5"/></xsl:call-template>
            </select>
            <xsl:choose>
              <xsl:when test="$twelve">
                <select id="pm" name="pm">
                  <option value="0">AM</option>
                  <option value="1"><xsl:if test="$h &gt;= 12"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>PM</option>
                </select>
              </xsl:when>
              <xsl:otherwise><input type="hidden" id="pm" name="pm" value="0"/></xsl:otherwise>
            </xsl:choose>
            <label for="dhr">Lasts (hours and minutes)</label>
            <select id="dhr" name="dhr">
              <xsl:call-template name="numbers"><xsl:with-param name="from" select="0"/><xsl:with-param name="to" select="24"/>
                <xsl:with-param name="selected" select="number(concat('0', $e/@e_durhour))"/></xsl:call-template>
            </select>
            <select id="dmn" name="dmn">
              <xsl:call-template name="numbers"><xsl:with-param name="from" select="0"/><xsl:with-param name="to" select="55"/><xsl:with-param name="step" select="5"/>
                <xsl:with-param name="selected" select="number(concat('0', $e/@e_durmin))"/></xsl:call-template>
            </select>
          </fieldset>
          <input type="hidden" id="rrule" name="e_existingRRule" value="{$e/@e_existingRRule}"/>
          <input type="hidden" id="rruleChanged" name="e_rruleChanged" value=""/>
          <p><button type="button" id="repeat">Repeat...</button>
            <xsl:text> </xsl:text>
            <span id="rule"><xsl:if test="$e/@e_existingRRule != ''"><xsl:call-template name="rule"><xsl:with-param name="e" select="$e"/></xsl:call-template></xsl:if></span></p>
          <xsl:if test="not($new) and $e/@e_existingRRule != ''">
            <fieldset class="which">
              <legend>Change</legend>
              <label><input type="radio" id="change-this" name="e_repeatModifier" value="THISINSTANCE" checked="checked"/> only this one</label>
              <label><input type="radio" id="change-future" name="e_repeatModifier" value="THISANDFUTURE"/> this and the later ones</label>
              <label><input type="radio" id="change-all" name="e_repeatModifier" value="THISANDALL"/> all of the series</label>
            </fieldset>
          </xsl:if>
          <label for="attendee0">Invite (user names or e-mail addresses, one a line)</label>
          <div id="attendees">
            <xsl:for-each select="$e/attendee">
              <xsl:variable name="key" select="concat('e_attendee_', position() - 1)"/>
              <input type="text" class="attendee" id="attendee{position() - 1}" data-full="{$e/@*[name() = $key]}">
                <xsl:attribute name="value">
                  <xsl:choose>
                    <xsl:when test="@X-QDMB-CALID != ''"><xsl:value-of select="@X-QDMB-CALID"/></xsl:when>
                    <xsl:otherwise><xsl:value-of select="@userid"/></xsl:otherwise>
                  </xsl:choose>
                </xsl:attribute>
              </input>
            </xsl:for-each>
            <input type="text" class="attendee" id="attendee{count($e/attendee)}" value=""/>
            <input type="text" class="attendee" id="attendee{count($e/attendee) + 1}" value=""/>
          </div>
          <label for="remind"><input type="checkbox" id="remind" name="Remind" value="on">
            <xsl:if test="$e/@e_alarm_on = '1'"><xsl:attribute name="checked">checked</xsl:attribute></xsl:if></input> E-mail reminder</label>
          <input type="text" id="dur_time" name="dur_time" size="3" value="15"/>
          <select id="before" name="before"><option value="mns">minutes</option><option value="hrs">hours</option><option value="dys">days</option></select> before
          <label for="others">Reminder to</label>
          <p class="error" id="others-error" hidden="hidden"></p>
          <input type="text" id="others" name="Others">
            <xsl:attribute name="value">
              <xsl:choose>
                <xsl:when test="//userprefs/@uyDefaultAlarmEmail != ''"><xsl:value-of select="//userprefs/@uyDefaultAlarmEmail"/></xsl:when>
                <xsl:otherwise><xsl:value-of select="//usrctx/user/@mail"/></xsl:otherwise>
              </xsl:choose>
            </xsl:attribute>
          </input>
          <label for="description">Description</label>
          <textarea id="description" name="description" rows="4" cols="40"><xsl:value-of select="$e/@e_Description"/></textarea>
          <p><input type="submit" id="save" value="Save"/></p>
          <script>
            // The recurrence dialog hands its rule back through setRRule.
            function setRRule(rule) {
              document.getElementById("rrule").value = rule;
              document.getElementById("rruleChanged").value = "true";
              document.getElementById("rule").textContent = ruleInWords(rule);
            }
            (function() {
              var f = document.getElementById("event");
              var day = document.getElementById("day");
              function setDay() {
                var p = day.value.split("-");
                if (p.length !== 3) return;
                document.getElementById("ccyy").value = p[0];
                document.getElementById("mm").value = p[1];
                document.getElementById("dd").value = p[2];
                // The view the dialog returns to shows the event's day.
                document.getElementById("date-arg").value = p[0] + p[1] + p[2] + "T000000";
              }
              day.addEventListener("change", setDay);
              setDay();
              // Each person asked is asked for an answer; those already invited keep theirs.
              f.addEventListener("submit", function(e) {
                // The reminder goes to every address given; what is no address is refused here.
                var others = document.getElementById("others");
                var wrong = others.value.split(/[\s,;]+/).filter(function(t) {
                  return t !== "" &amp;&amp; !/^(mailto:)?[^\s@"(),:;&lt;&gt;\[\\\]]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*$/i.test(t);
                });
                var note = document.getElementById("others-error");
                if (document.getElementById("remind").checked &amp;&amp; wrong.length &gt; 0) {
                  e.preventDefault();
                  note.textContent = "Not an e-mail address: " + wrong.join(", ");
                  note.hidden = false;
                  others.focus();
                  return;
                }
                note.hidden = true;
                f.querySelectorAll("input.attendee-field").forEach(function(i) { i.remove(); });
                var n = 0;
                f.querySelectorAll("input.attendee").forEach(function(i) {
                  var v = i.value.trim();
                  if (v === "") return;
                  var full = i.dataset.full || "";
                  var h = document.createElement("input");
                  h.type = "hidden";
                  h.className = "attendee-field";
                  h.name = "e_attendee_" + n++;
                  h.value = full !== "" &amp;&amp; i.value === i.defaultValue ? full : v + ";PARTSTAT=1;RSVP=1";
                  f.appendChild(h);
                });
                if (n === 0) {
                  var h = document.createElement("input");
                  h.type = "hidden"; h.className = "attendee-field"; h.name = "e_attendee_0"; h.value = "";
                  f.appendChild(h);
                }
              });
              document.getElementById("repeat").addEventListener("click", function() {
                var a = "/command.shtml?view=recurrence&amp;type=event_recurrence&amp;id=" +
                    encodeURIComponent(new URLSearchParams(window.location.search).get("id") || "");
                ["ccyy", "mm", "dd", "hr", "mn", "pm"].forEach(function(n) {
                  a += "&amp;" + n + "=" + encodeURIComponent(document.getElementById(n).value);
                });
                window.open(a, "recurrence", "width=560,height=640");
              });
            })();
          </script>
        </form>
        </xsl:if>
        <xsl:call-template name="rulescript"/>
        <script>
          // The instance the dialog was opened for, as the address names it.
          (function() {
            var rid = new URLSearchParams(window.location.search).get("rid");
            if (!rid) return;
            document.querySelectorAll("form#event, form#delete-form").forEach(function(f) {
              var i = document.createElement("input");
              i.type = "hidden"; i.name = "rid"; i.value = rid;
              f.appendChild(i);
            });
          })();
        </script>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <!-- The fields every form of the dialog sends: the session, its token and where to go on. -->
  <xsl:template name="basefields">
    <input type="hidden" name="view" value="formstuff"/>
    <input type="hidden" name="id" value="{//formdata/@id}"/>
    <input type="hidden" name="crc" value="{//formdata/@crc}"/>
    <input type="hidden" name="formtoken" value="{//formdata/@formtoken}"/>
    <input type="hidden" name="type" value="new_event"/>
    <xsl:if test="//formdata/@prevView"><input type="hidden" name="prevView" value="{//formdata/@prevView}"/></xsl:if>
    <xsl:if test="//formdata/@group"><input type="hidden" name="group" value="{//formdata/@group}"/></xsl:if>
  </xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<!-- The options: a frame page of a header, the tabs, the tab shown and a button row.
     Tab 1 holds the settings, tab 2 the import of a file into a calendar and the export
     of chosen calendars. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">
        <xsl:variable name="part" select="/page/calendar/@view"/>
        <xsl:variable name="tab" select="/page/calendar/@tab"/>
        <xsl:choose>
          <xsl:when test="$part = 'tabs'">
            <nav class="tabs">
              <xsl:for-each select="//tabs/tab">
                <xsl:variable name="label">
                  <xsl:choose>
                    <xsl:when test="position() = 1">Settings</xsl:when>
                    <xsl:otherwise>Import and export</xsl:otherwise>
                  </xsl:choose>
                </xsl:variable>
                <a id="tab-{position()}" href="#" data-command="{.}">
                  <xsl:attribute name="class">tab<xsl:if test="position() = number(/page/calendar/@tab)"> current</xsl:if></xsl:attribute>
                  <xsl:value-of select="$label"/>
                </a>
              </xsl:for-each>
            </nav>
          </xsl:when>
          <xsl:when test="$part = 'button'">
            <p><button type="button" id="close">Close</button></p>
            <script>document.getElementById("close").addEventListener("click", function() { parent.close_all(); });</script>
          </xsl:when>
          <xsl:when test="$part = 'main' and $tab = '2'">
            <xsl:call-template name="results"/>
            <form class="dialog" id="import" method="post" action="/command.shtml" enctype="multipart/form-data">
              <label for="file">Calendar file (iCalendar)</label>
              <input type="file" id="file" name="file"/>
              <input type="hidden" name="id" value="{//formdata/@id}"/>
              <input type="hidden" name="formtoken" value="{//formdata/@formtoken}"/>
              <input type="hidden" name="formName" value="importForm"/>
              <input type="hidden" name="type" value="options"/>
              <input type="hidden" name="i_tabswitch" value="2"/>
              <input type="hidden" name="format" value="text/calendar"/>
              <input type="hidden" name="dr" value="all"/>
              <label for="calendar">Into the calendar</label>
              <xsl:call-template name="calendars"><xsl:with-param name="name">calendar</xsl:with-param></xsl:call-template>
              <p><input type="submit" id="import-file" value="Import"/></p>
            </form>
            <form class="dialog" id="export" method="post" action="/command.shtml">
              <xsl:call-template name="hidden"><xsl:with-param name="except">i_tabswitch i_tab type</xsl:with-param></xsl:call-template>
              <input type="hidden" name="type" value="options"/>
              <input type="hidden" name="i_tab" value="2"/>
              <input type="hidden" name="i_tabswitch" value="2"/>
              <input type="hidden" name="dr" value="all"/>
              <p>Calendars to export:</p>
              <ul class="exportlist">
                <xsl:for-each select="//exportdata/exportcal">
                  <li class="export"><xsl:value-of select="@calid"/></li>
                </xsl:for-each>
              </ul>
              <xsl:if test="//exportdata/exportcal">
                <select id="export_includes" name="export_includes">
                  <xsl:for-each select="//exportdata/exportcal">
                    <option value="{@calid}"><xsl:value-of select="@calid"/></option>
                  </xsl:for-each>
                </select>
                <button type="submit" id="export-remove" name="myaction" value="export_remove_cal">Remove</button>
              </xsl:if>
              <label for="export_other">Add a calendar</label>
              <xsl:call-template name="calendars"><xsl:with-param name="name">export_other</xsl:with-param></xsl:call-template>
              <button type="submit" id="export-add" name="myaction" value="export_add_cal">Add</button>
              <label for="content-out">As</label>
              <select id="content-out" name="content-out">
                <option value="text/calendar">iCalendar</option>
                <option value="text/xml">XML</option>
              </select>
              <p><button type="submit" id="export-file" name="formName" value="exportForm">Export</button></p>
            </form>
          </xsl:when>
          <xsl:when test="$part = 'main'">
            <form class="dialog" id="settings" method="post" action="/command.shtml">
              <xsl:call-template name="hidden"><xsl:with-param name="except">type i_tab</xsl:with-param></xsl:call-template>
              <input type="hidden" name="type" value="options"/>
              <input type="hidden" name="myaction" value="saveprefs"/>
              <input type="hidden" name="optionsTab" value="settings"/>
              <input type="hidden" name="i_tab" value="1"/>
              <label for="uyDefaultView">First page</label>
              <select id="uyDefaultView" name="uyDefaultView" data-pref="uyDefaultView">
                <option value="overview">Overview</option><option value="dayview">Day</option>
                <option value="weekview">Week</option><option value="monthview">Month</option>
              </select>
              <label for="uyColorSet">Colours</label>
              <select id="uyColorSet" name="uyColorSet" data-pref="uyColorSet">
                <option value="standard">Blue</option><option value="forest">Green</option>
                <option value="slate">Grey</option>
              </select>
              <label for="uyFontSizeDelta">Text size</label>
              <select id="uyFontSizeDelta" name="uyFontSizeDelta" data-pref="uyFontSizeDelta">
                <option value="-1">Smaller</option><option value="0">Normal</option>
                <option value="1">Larger</option><option value="2">Largest</option>
              </select>
              <label for="uyDateOrder">Date order</label>
              <select id="uyDateOrder" name="uyDateOrder" data-pref="uyDateOrder">
                <option value="0">month, day, year</option><option value="1">day, month, year</option>
                <option value="2">year, month, day</option>
              </select>
              <label for="uyDateSeparator">Date separator</label>
              <input type="text" id="uyDateSeparator" name="uyDateSeparator" size="1" data-pref="uyDateSeparator"/>
              <label for="uyClock">Clock</label>
              <select id="uyClock" name="uyClock" data-pref="uyClock"><option value="12">12 hours</option><option value="24">24 hours</option></select>
              <label for="ovkFirstDay">Weeks begin on</label>
              <select id="ovkFirstDay" name="ovkFirstDay" data-pref="ovkFirstDay">
                <option value="1">Sunday</option><option value="2">Monday</option><option value="3">Tuesday</option>
                <option value="4">Wednesday</option><option value="5">Thursday</option><option value="6">Friday</option>
                <option value="7">Saturday</option>
              </select>
              <label for="ovkTimeZone">Time zone</label>
              <input type="text" id="ovkTimeZone" name="ovkTimeZone" data-pref="ovkTimeZone"/>
              <label for="uyDayHead">Day begins at (hour)</label>
              <input type="text" id="uyDayHead" name="uyDayHead" size="2" data-pref="uyDayHead"/>
              <label for="uyDayTail">Day ends at (hour)</label>
              <input type="text" id="uyDayTail" name="uyDayTail" size="2" data-pref="uyDayTail"/>
              <label><input type="checkbox" id="uyExcludeSatSun" name="uyExcludeSatSun" value="on" data-pref="uyExcludeSatSun"/> Leave out Saturday and Sunday</label>
              <label><input type="checkbox" id="uyGroupInviteAll" name="uyGroupInviteAll" value="on" data-pref="uyGroupInviteAll"/> Invite a whole group</label>
              <label><input type="checkbox" id="uyCalidTZID" name="uyCalidTZID" value="on" data-pref="uySingleCalendarTZID"/> Show a calendar in its own time zone</label>
              <label><input type="checkbox" id="uyAllCalidTZIDs" name="uyAllCalidTZIDs" value="on" data-pref="uyAllCalendarTZIDs"/> Show all calendars in their own time zones</label>
              <label><input type="checkbox" id="uyNotifyEnable" name="uyNotifyEnable" value="on" data-pref="uyNotifyEnable"/> Notify me by mail</label>
              <label for="NotifyEmail">Notification address</label>
              <input type="text" id="NotifyEmail" name="NotifyEmail" data-pref="uyNotifyEmail"/>
              <label><input type="checkbox" id="remind" name="remind" value="on"/> Remind me of new events</label>
              <input type="text" id="before" name="before" size="3"/>
              <select id="units" name="units"><option value="M">minutes</option><option value="H">hours</option><option value="D">days</option></select>
              <p><input type="submit" id="save" value="Save"/></p>
            </form>
            <xsl:for-each select="//usrctx/userprefs/@*">
              <span class="pref" data-pref-name="{name()}" data-pref-value="{.}"></span>
            </xsl:for-each>
            <script>
              (function() {
                var prefs = {};
                document.querySelectorAll("span.pref").forEach(function(s) {
                  prefs[s.dataset.prefName] = s.dataset.prefValue;
                });
                document.querySelectorAll("[data-pref]").forEach(function(f) {
                  var v = prefs[f.dataset.pref];
                  if (v === undefined) return;
                  if (f.type === "checkbox") f.checked = v === "1";
                  else f.value = v;
                });
                var alarm = /^P0?([0-9]+)([A-Z])$/.exec(prefs.uyDefaultAlarmStart || "");
                if (alarm) {
                  document.getElementById("remind").checked = true;
                  document.getElementById("before").value = alarm[1];
                  document.getElementById("units").value = alarm[2];
                }
              })();
            </script>
          </xsl:when>
          <xsl:otherwise>
            <p class="head">Options</p>
          </xsl:otherwise>
        </xsl:choose>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>

  <!-- What the import or export of the last submission gave. -->
  <xsl:template name="results">
    <xsl:for-each select="//optionsdata">
      <xsl:if test="@noValidCalendar"><p class="result error" id="result">Choose a calendar first.</p></xsl:if>
      <xsl:if test="@dateRangeError"><p class="result error" id="result">The date range is incomplete.</p></xsl:if>
      <xsl:if test="@sourceFileError = '1'"><p class="result error" id="result">The file holds nothing to import.</p></xsl:if>
      <xsl:if test="@sourceFileError = '2'"><p class="result error" id="result">The import into this calendar was refused.</p></xsl:if>
      <xsl:if test="@sourceFileError = '3'"><p class="result" id="result">The file was imported.</p></xsl:if>
    </xsl:for-each>
  </xsl:template>

  <!-- A choice of the user's calendars; without subscriptions, the calendar of the page. -->
  <xsl:template name="calendars">
    <xsl:param name="name"/>
    <select id="{$name}" name="{$name}">
      <xsl:for-each select="//usrctx/calendarList/calID">
        <option value="{@name}"><xsl:value-of select="@name"/></option>
      </xsl:for-each>
      <xsl:if test="not(//usrctx/calendarList/calID)">
        <option value="{//formdata/@calid}"><xsl:value-of select="//formdata/@calid"/></option>
      </xsl:if>
    </select>
  </xsl:template>
</xsl:stylesheet>

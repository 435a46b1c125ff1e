<?xml version="1.0" encoding="UTF-8"?>
<!-- A task: its title, calendar, due date and time (in the person's clock) and
     description; a new one is due on the day it was opened for. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">
        <xsl:for-each select="//errorslist/error">
          <p class="error" data-error="{@errorNum}">Error <xsl:value-of select="@errorNum"/>: <xsl:value-of select="@userid"/></p>
        </xsl:for-each>
        <form class="dialog" id="task" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="new_task"/>
          <input type="hidden" name="myaction" value="store"/>
          <input type="hidden" name="i_tab" value="1"/>
          <xsl:variable name="t" select="//taskdata/Task[1]"/>
          <xsl:variable name="due" select="($t/DueTime | $t/StartTime)[1]"/>
          <xsl:variable name="twelve" select="//userprefs/@uyClock = '12'"/>
          <xsl:variable name="h" select="number(concat('0', $due/@hour))"/>
          <xsl:if test="$t/@e_uid != '' and $t/@e_dtModified">
            <input type="hidden" name="uid" value="{$t/@e_uid}"/>
            <input type="hidden" name="calid" value="{$t/@e_Calid}"/>
          </xsl:if>
          <label for="summary">Title</label>
          <input type="text" id="summary" name="summary" value="{$t/@e_Summary}"/>
          <label for="new_calid">Calendar</label>
          <select id="new_calid" name="new_calid">
            <xsl:for-each select="//usrctx/calendarList/calID">
              <option value="{@name}"><xsl:if test="@name = $t/@e_Calid"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if><xsl:value-of select="@name"/></option>
            </xsl:for-each>
            <xsl:if test="not(//usrctx/calendarList/calID)">
              <option value="{//formdata/@calid}"><xsl:value-of select="//formdata/@calid"/></option>
            </xsl:if>
          </select>
          <label for="day">Due</label>
          <input type="date" id="day" value="{concat($due/@year, '-', $due/@month, '-', $due/@date)}"/>
          <input type="hidden" id="ccyy" name="ccyy" value="{$due/@year}"/>
          <input type="hidden" id="mm" name="mm" value="{$due/@month}"/>
          <input type="hidden" id="dd" name="dd" value="{$due/@date}"/>
          <label for="hr">at</label>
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
              <xsl:with-param name="selected" select="number(concat('0', $due/@minute)) - number(concat('0', $due/@minute)) mod 5"/></xsl:call-template>
          </select>
          <xsl:choose>
            <xsl:when test="$twelve">
              <select id="pm" name="pm"><option value="0">AM</option><option value="1"><xsl:if test="$h &gt;= 12"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>PM</option></select>
            </xsl:when>
            <xsl:otherwise><input type="hidden" id="pm" name="pm" value="0"/></xsl:otherwise>
          </xsl:choose>
          <script>
            (function() {
              var day = document.getElementById("day");
              function setDay() {
                var p = day.value.split("-");
                if (p.length !== 3) return;
                document.getElementById("ccyy").value = p[0];
                document.getElementById("mm").value = p[1];
                document.getElementById("dd").value = p[2];
              }
              day.addEventListener("change", setDay);
              setDay();
            })();
          </script>
          <label for="notdue"><input type="checkbox" id="notdue" name="notdue" value="on"/> No due date</label>
          <label for="description">Description</label>
          <textarea id="description" name="description" rows="4" cols="40"><xsl:value-of select="//taskdata/Task[1]/@e_Description"/></textarea>
          <p><input type="submit" id="save" value="Save"/></p>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>

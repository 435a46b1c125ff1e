<?xml version="1.0" encoding="UTF-8"?>
<!-- A new task: its title, calendar, due date and description. -->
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
          <label for="summary">Title</label>
          <input type="text" id="summary" name="summary"/>
          <label for="new_calid">Calendar</label>
          <select id="new_calid" name="new_calid">
            <xsl:for-each select="//usrctx/calendarList/calID">
              <option value="{@name}"><xsl:value-of select="@name"/></option>
            </xsl:for-each>
            <xsl:if test="not(//usrctx/calendarList/calID)">
              <option value="{//formdata/@calid}"><xsl:value-of select="//formdata/@calid"/></option>
            </xsl:if>
          </select>
          <label for="ccyy">Due (year, month, day)</label>
          <input type="text" id="ccyy" name="ccyy" size="4"/>
          <input type="text" id="mm" name="mm" size="2"/>
          <input type="text" id="dd" name="dd" size="2"/>
          <label for="hr">Time (hour, minute)</label>
          <input type="text" id="hr" name="hr" size="2"/>
          <input type="text" id="mn" name="mn" size="2"/>
          <select id="pm" name="pm"><option value="0">AM</option><option value="1">PM</option></select>
          <label for="notdue"><input type="checkbox" id="notdue" name="notdue" value="on"/> No due date</label>
          <label for="description">Description</label>
          <textarea id="description" name="description" rows="4" cols="40"></textarea>
          <p><input type="submit" id="save" value="Save"/></p>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>

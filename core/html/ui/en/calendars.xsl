<?xml version="1.0" encoding="UTF-8"?>
<!-- The calendars of a group: on the top page its frame, on the frame page one row per
     calendar with its commands. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <xsl:for-each select="/page/calendar/frame">
          <iframe class="frame" src="{.}"></iframe>
        </xsl:for-each>
        <xsl:for-each select="//calgroup">
          <h3 class="group"><xsl:value-of select="@name"/></h3>
          <xsl:if test="@viewCommand"><a class="groupview" href="{@viewCommand}">View group</a></xsl:if>
          <xsl:if test="@editCommand"><a class="groupedit" href="{@editCommand}">Edit group</a></xsl:if>
          <xsl:if test="@error"><p class="error"><xsl:value-of select="@error"/></p></xsl:if>
          <table class="grid calendars">
            <tr><th>Calendar</th><th>Description</th><th>Commands</th></tr>
            <xsl:for-each select="groupcal">
              <tr class="calendar" id="cal-{@addr}">
                <td class="name"><xsl:value-of select="@name"/></td>
                <td class="description"><xsl:value-of select="@description"/></td>
                <td>
                  <xsl:if test="@viewCommand"><a class="view" href="{@viewCommand}">View</a></xsl:if>
                  <xsl:if test="@editCommand"><a class="edit" href="{@editCommand}">Edit</a></xsl:if>
                  <xsl:if test="@error"><span class="error"><xsl:value-of select="@error"/></span></xsl:if>
                </td>
              </tr>
            </xsl:for-each>
          </table>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<!-- The properties of one calendar: its names, whether the user may change them, who has
     which rights on it, and the user's subscribed calendars. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="frame">
      <xsl:with-param name="body">
        <xsl:for-each select="/page/caldata">
          <section class="calendar" data-writable="{@e_writeAccessAllowed}">
            <h3 class="name"><xsl:value-of select="@displayName"/></h3>
            <p class="calid"><xsl:value-of select="@newCalCalID"/></p>
            <p class="description"><xsl:value-of select="@description"/></p>
            <xsl:if test="@viewCommand"><a class="view" href="{@viewCommand}">Open</a></xsl:if>
            <table class="grid privacy">
              <tr><th>Who</th><th>Availability</th><th>Schedule</th><th>Read</th><th>Delete</th><th>Modify</th></tr>
              <xsl:for-each select="privacyEntry">
                <tr class="{@type}">
                  <td class="who"><xsl:value-of select="@name"/></td>
                  <td><xsl:value-of select="@availability"/></td>
                  <td><xsl:value-of select="@schedule"/></td>
                  <td class="read"><xsl:value-of select="@read"/></td>
                  <td><xsl:value-of select="@delete"/></td>
                  <td><xsl:value-of select="@modify"/></td>
                </tr>
              </xsl:for-each>
            </table>
          </section>
        </xsl:for-each>
        <xsl:for-each select="/page/usrctx">
          <p class="selected"><xsl:value-of select="@printableName"/></p>
          <ul class="subscribed">
            <xsl:for-each select="calendarList/calID">
              <li data-calid="{@name}">
                <xsl:value-of select="@printableName"/>
                <xsl:if test="@error"><span class="error"><xsl:value-of select="@error"/></span></xsl:if>
              </li>
            </xsl:for-each>
          </ul>
        </xsl:for-each>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>

<?xml version="1.0" encoding="UTF-8"?>
<!-- Meetings whose delivery to an attendee failed: one entry per meeting, attendee and
     error; the ticked ones are deleted. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:include href="common.xsl"/>
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:call-template name="dialog">
      <xsl:with-param name="body">

        <form class="dialog" id="errors" method="post" action="/command.shtml">
          <xsl:call-template name="hidden"/>
          <input type="hidden" name="type" value="errors_list"/>
          <table class="grid errors">
            <tr><th>Meeting</th><th>Attendee</th><th>Error</th><th>Delete</th></tr>
            <xsl:for-each select="//errorslist/Event">
              <tr class="failure">
                <td class="summary"><xsl:value-of select="@e_Summary"/></td>
                <td class="attendee"><xsl:value-of select="attendeeError/@attendee"/></td>
                <td class="code"><xsl:value-of select="attendeeError/@errorNum"/></td>
                <td>
                  <input type="checkbox" id="delete-{position()}" data-name="errordelete_" data-uid="{@e_uid}" data-rid="{@e_dtRecurrenceID}" data-calid="{@e_Calid}">
                    <xsl:attribute name="value">
                      <xsl:choose>
                        <xsl:when test="attendeeError/@recurringEventNum &gt; 1"><xsl:value-of select="attendeeError/@errorRIDs"/></xsl:when>
                        <xsl:otherwise>on</xsl:otherwise>
                      </xsl:choose>
                    </xsl:attribute>
                  </input>
                </td>
              </tr>
            </xsl:for-each>
          </table>
          <xsl:for-each select="//errorslist/error">
            <p class="error" data-error="{@errorNum}">Error <xsl:value-of select="@errorNum"/>: <xsl:value-of select="@userid"/></p>
          </xsl:for-each>
          <p><input type="submit" id="save" value="Delete"/></p>
          <xsl:call-template name="keys"/>
        </form>
      </xsl:with-param>
    </xsl:call-template>
  </xsl:template>
</xsl:stylesheet>
